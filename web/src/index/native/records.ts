// The host's records as they travel (snake_case fields, unchanged by the facade).

export type LineEnding = "LF" | "CRLF";
export type EncodingKind = "Utf8" | "Utf8Bom";

export interface Heading {
  id: string;
  level: number;
  title: string;
  source_start: number;
  source_end: number;
  children: Heading[];
}

export interface Block {
  id: string;
  kind: string;
  source_start: number;
  source_end: number;
  html: string;
  source: string;
}

export interface DocumentSnapshot {
  id: string;
  path: string | null;
  title: string;
  source: string;
  source_hash: string;
  modified_at: number | null;
  line_ending: LineEnding;
  encoding: EncodingKind;
  dirty: boolean;
  html: string;
  headings: Heading[];
  blocks: Block[];
  // Only for a file that is not valid UTF-8: how many of its bytes show as U+FFFD and would change on a save.
  replaced_bytes?: number;
}

export interface AppSettings {
  language: string;
  theme: string;
  body_font: string;
  code_font: string;
  font_size: number;
  line_height: string;
  document_width: string;
  print_paper: string;
  print_orientation: string;
  print_margin: string;
  updates_auto_check: boolean;
  update_channel: string;
  allow_remote_images: boolean;
  document_import_consent_granted: boolean;
  ai_enabled: boolean;
}

export interface RecentDocument {
  path: string;
  title: string;
  last_opened_at: number;
}

export interface OpenDocumentRequest {
  id: number;
  paths: string[];
}

export interface FileStatus {
  [field: string]: unknown;
}

// A window's text as its last render request carried it, kept by the host across a loss of the page.
export interface UnsavedText {
  path: string | null;
  source: string;
}

// Records whose bodies belong to other parts of the front end; the facade hands them on as the host sent them.
export type FileBrowserDirectory = Record<string, unknown>;
export type FileBrowserRenameResult = Record<string, unknown>;
export type FileBrowserCreateResult = Record<string, unknown>;
export type FileBrowserDeleteResult = Record<string, unknown>;
export interface FileBrowserChanged {
  directory_id: string;
}
export type EmbeddedExportResult = Record<string, unknown>;
export type FileAssociationStatus = Record<string, unknown>;
export type FileAssociationChange = Record<string, unknown>;
export type ZarnAuthStatus = Record<string, unknown>;
export type ZarnSignInStart = Record<string, unknown>;
export type AiEditRequest = Record<string, unknown>;
export type AiEditResult = Record<string, unknown>;
export type AiImageGenerationRequest = Record<string, unknown>;
export type ImageInsertResult = Record<string, unknown>;
export type UpdateStatus = Record<string, unknown>;
export type UpdateInstallProgress = Record<string, unknown>;
export type ClipboardContent = Record<string, unknown>;

export interface PdfExportOptions {
  paper: string;
  orientation: string;
  margin: string;
}

export interface DocumentDrop {
  paths: string[];
  position: { x: number; y: number } | null;
}
