// A stand-in for the editing surface: the rendered document and its source in a plain text area whose edits
// become the window's document.
import type { EditorScreenProps } from "../src/EditorScreen/EditorScreen";

export function FakeEditorScreen({ document: doc, autoFocus, sourceLocked, onDocumentChange }: EditorScreenProps) {
  return (
    <div className="editor-screen" data-document-id={doc.id}>
      <article className="document-preview-surface editor-document-surface" dangerouslySetInnerHTML={{ __html: doc.html }} />
      <textarea
        aria-label={doc.title}
        value={doc.source}
        readOnly={sourceLocked}
        autoFocus={autoFocus}
        onChange={(e) => onDocumentChange({ ...doc, source: e.target.value, dirty: true })}
      />
    </div>
  );
}
