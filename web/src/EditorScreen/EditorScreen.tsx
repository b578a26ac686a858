// A stand-in for the editing surface: the rendered document, read only, and its source in a plain text area whose
// edits become the window's document.
import "../styles/documentStyles.css";
import "./editorChrome.css";
import type { AppSettings } from "../index/native/records";
import type { DocumentRecord, SourceSnapshot } from "../index/document/documentRules";

export interface EditorScreenProps {
  document: DocumentRecord;
  query: string;
  settings: AppSettings;
  autoFocus: boolean;
  sourceLocked: boolean;
  previewToggleRequest: number;
  onDocumentChange: (doc: DocumentRecord) => void;
  onSave: () => unknown;
  onOpenSettings: (section?: string) => unknown;
  onOpenRelativeDocument: (basePath: string, href: string) => unknown;
  onSourceSnapshotChange: (getSource: (() => SourceSnapshot) | null) => void;
}

export function EditorScreen({ document: doc, autoFocus, sourceLocked, onDocumentChange }: EditorScreenProps) {
  return (
    <div className="editor-screen" data-document-id={doc.id}>
      <article className="document-preview document-preview-surface markdown-body document-content editor-document-surface" dangerouslySetInnerHTML={{ __html: doc.html }} />
      <textarea
        className="document-source"
        aria-label={doc.title}
        value={doc.source}
        readOnly={sourceLocked}
        autoFocus={autoFocus}
        spellCheck={false}
        onChange={(e) => onDocumentChange({ ...doc, source: e.target.value, dirty: true })}
      />
    </div>
  );
}
