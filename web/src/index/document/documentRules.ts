// The rules on a window's one document, as plain functions: what counts as unsaved, what Save writes, which
// paths are Markdown, and the names save dialogs offer.
import type { DocumentSnapshot } from "../native/records";
import type { MessageKey } from "../messages/catalogue";

// Records from the host carry no validation error; it counts as null.
export type DocumentRecord = DocumentSnapshot & { editor_validation_error?: MessageKey | null };

export interface SourcePanelDraft {
  documentId: string;
  source: string;
  editorValidationError: MessageKey | null;
}

export interface SourceSnapshot {
  source: string;
  editorValidationError: MessageKey | null;
  dirty?: boolean;
}

export interface EditorSourceSnapshot {
  documentId: string;
  getSource: () => SourceSnapshot;
}

export type EditOrigin = "system" | "source" | "rich";

export interface DocumentIdentity {
  id: string;
  path: string | null;
  source: string;
  editorValidationError: MessageKey | null;
}

const MARKDOWN_EXTENSION = /\.(md|markdown|mdown|mkd)$/i;
const IMPORTABLE_EXTENSION = /\.(pdf|doc|docx|hwp|hwpx|ppt|pptx|xls|xlsx)$/i;

export const isMarkdownPath = (path: string) => MARKDOWN_EXTENSION.test(path);
export const isImportablePath = (path: string) => IMPORTABLE_EXTENSION.test(path);

// The Markdown paths in their order, later duplicates (exact text) dropped.
export function markdownPaths(paths: readonly string[]): string[] {
  return [...new Set(paths.filter((p) => typeof p === "string" && isMarkdownPath(p)))];
}

export function importablePaths(paths: readonly string[]): string[] {
  return [...new Set(paths.filter((p) => typeof p === "string" && isImportablePath(p)))];
}

export function fileNameOfPath(path: string): string {
  const segments = path.replace(/\\/g, "/").split("/");
  return (segments[segments.length - 1] ?? "").trim() || "document";
}

export function createUntitledDocument(now: number = Date.now()): DocumentRecord {
  return {
    id: `untitled-${now}`,
    path: null,
    title: "Untitled.md",
    source: "",
    source_hash: "",
    modified_at: null,
    line_ending: "LF",
    encoding: "Utf8",
    dirty: false,
    html: "",
    headings: [],
    blocks: [],
    editor_validation_error: null,
  };
}

export const isEmptyUntitled = (doc: DocumentRecord | null | undefined) =>
  doc != null && doc.path == null && doc.source === "";

const validationOf = (doc: DocumentRecord) => doc.editor_validation_error ?? null;

export function applyDraft(doc: DocumentRecord, draft: SourcePanelDraft | null | undefined): DocumentRecord {
  if (!draft || draft.documentId !== doc.id) return doc;
  return {
    ...doc,
    source: draft.source,
    editor_validation_error: draft.editorValidationError,
    dirty: doc.dirty || draft.source !== doc.source,
  };
}

export function hasUnsavedChanges(
  doc: DocumentRecord | null | undefined,
  draft: SourcePanelDraft | null | undefined,
  snapshot: EditorSourceSnapshot | null | undefined,
): boolean {
  if (doc?.dirty) return true;
  if (!doc) return false;
  if (draft && draft.documentId === doc.id && draft.source !== doc.source) return true;
  if (!snapshot || snapshot.documentId !== doc.id) return false;
  const current = snapshot.getSource();
  return (
    current.dirty === true &&
    (current.source !== doc.source || (current.editorValidationError ?? null) !== validationOf(doc))
  );
}

export function liveDocument(
  doc: DocumentRecord | null | undefined,
  draft: SourcePanelDraft | null | undefined,
  snapshot: EditorSourceSnapshot | null | undefined,
  origin: EditOrigin,
): DocumentRecord | null {
  if (!doc) return null;
  const drafted = applyDraft(doc, draft);
  if (draft && draft.documentId === doc.id && draft.source !== doc.source) return drafted;
  if (!snapshot || snapshot.documentId !== doc.id) return drafted;
  const current = snapshot.getSource() as SourceSnapshot | null | undefined;
  if (!current || origin === "source") return drafted;
  if (origin !== "rich" && !current.dirty) return drafted;
  const error = current.editorValidationError ?? null;
  if (current.source === drafted.source && error === validationOf(drafted)) return drafted;
  return { ...drafted, source: current.source, editor_validation_error: error, dirty: true };
}

// The same text once line endings are set aside (the editors write LF; saving applies the document's own).
export function sameText(a: string, b: string): boolean {
  return a === b || a.replace(/\r\n/g, "\n") === b.replace(/\r\n/g, "\n");
}

// An edit of the current document carried onto the current file identity (an edit made before a save keeps the
// saved file's time, hash, line ending, encoding and decoding loss).
export function onIdentityOf(edit: DocumentRecord, current: DocumentRecord | null | undefined): DocumentRecord {
  if (!current || edit.id !== current.id || edit.path !== current.path) return edit;
  if (edit.modified_at === current.modified_at && edit.source_hash === current.source_hash &&
      edit.line_ending === current.line_ending && edit.encoding === current.encoding &&
      edit.replaced_bytes === current.replaced_bytes) return edit;
  return { ...edit, modified_at: current.modified_at, source_hash: current.source_hash,
    line_ending: current.line_ending, encoding: current.encoding, replaced_bytes: current.replaced_bytes };
}

// How many of the file's bytes a save to `target` replaces with U+FFFD although nobody typed there: those of the
// document's own file when it was read from bytes that are not UTF-8. 0 for any other save (a copy elsewhere
// leaves that file as it is).
export function bytesReplacedBySave(doc: DocumentRecord, target: string): number {
  const replaced = doc.replaced_bytes ?? 0;
  return doc.path != null && doc.path === target && replaced > 0 ? replaced : 0;
}

export function documentIdentity(doc: DocumentRecord | null | undefined): DocumentIdentity | null {
  if (!doc) return null;
  return { id: doc.id, path: doc.path, source: doc.source, editorValidationError: validationOf(doc) };
}

export function sameIdentity(a: DocumentIdentity | null, b: DocumentIdentity | null): boolean {
  if (!a || !b) return a === b;
  return a.id === b.id && a.path === b.path && a.source === b.source && a.editorValidationError === b.editorValidationError;
}

// Folder part (with its separator) and file name, split at the last "/" or "\".
function splitPath(path: string): [string, string] {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return [path.slice(0, cut + 1), path.slice(cut + 1)];
}

export function defaultSavePath(doc: Pick<DocumentRecord, "path" | "title">): string {
  if (doc.path) return doc.path;
  const base = (doc.title || "Untitled.md").replace(MARKDOWN_EXTENSION, "");
  return `${base || "Untitled"}.md`;
}

export function defaultEmbeddedExportPath(doc: Pick<DocumentRecord, "path" | "title">): string {
  const [folder, name] = splitPath(doc.path || doc.title || "Untitled.md");
  const stem = name.replace(/\.[^./\\]*$/, "");
  return `${folder}${stem || "Untitled"}-embedded.md`;
}

const count = (text: string, pattern: RegExp) => text.match(pattern)?.length ?? 0;

export function documentMetrics(doc: DocumentSnapshot): Record<string, number> {
  return {
    sourceChars: doc.source.length,
    htmlChars: doc.html.length,
    headingCount: doc.headings.length,
    blockCount: doc.blocks.length,
    imageCount: count(doc.html, /<img\b/gi),
    tableCount: count(doc.html, /<table\b/gi),
    mermaidCount: count(doc.source, /```[ \t]*mermaid\b/gi),
    mathBlockCount: count(doc.source, /```[ \t]*math\b/gi),
    inlineMathApproxCount: count(doc.source, /(?<!\\)\$(?!\$)/g),
  };
}

// The text of a failure as the host or a thrown error gives it.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  try {
    return JSON.stringify(error) ?? "";
  } catch {
    return "";
  }
}
