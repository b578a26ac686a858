// A status box that blocks nothing, for long runs such as an export, a print or an import.
import "./progressDialog.css";

export function ProgressDialog({ title, message, detail }: { title: string; message: string; detail?: string }) {
  return (
    <div className="pdf-progress-backdrop" role="presentation">
      <section className="pdf-progress-dialog" role="status" aria-live="polite" aria-label={title}>
        <div className="pdf-progress-title">{title}</div>
        <div className="pdf-progress-message">
          <div>{message}</div>
          {detail !== undefined && <div>{detail}</div>}
        </div>
        <div className="pdf-progress-activity" aria-hidden="true">
          <span />
        </div>
      </section>
    </div>
  );
}
