// The rules on a window's one document, as plain functions: what counts as unsaved, what Save writes, which
// paths are Markdown, and the names save dialogs offer.
import type { DocumentSnapshot } from "../native/records";
import type { MessageKey } from "../messages/catalogue";

// Records from the host carry no validation error; it counts as null. `revision` names the window's text: it grows
// with every change from any editor, every outside reload and every save answer that changes the text;
// `saved_revision` is the revision the file holds (0: none). A record without them stands on revision 0 and is as
// clean as its `dirty` says.
export type DocumentRecord = DocumentSnapshot & {
  editor_validation_error?: MessageKey | null;
  revision?: number;
  saved_revision?: number;
};

// Text typed in the source panel and not yet committed, with the revision it was typed on.
export interface SourcePanelDraft {
  documentId: string;
  source: string;
  editorValidationError: MessageKey | null;
  revision?: number;
}

export interface SourceSnapshot {
  source: string;
  editorValidationError: MessageKey | null;
  dirty?: boolean;
}

// Registered by the editing surface: asking for the source first hands the window every change the editor has
// not reported yet.
export interface EditorSourceSnapshot {
  documentId: string;
  getSource: () => SourceSnapshot;
}

export interface DocumentIdentity {
  id: string;
  path: string | null;
  revision: number;
}

export const revisionOf = (doc: DocumentRecord | null | undefined): number => doc?.revision ?? 0;

// The record at `revision`, the file holding `saved`: dirty exactly when they differ.
export function atRevision(doc: DocumentRecord, revision: number, saved: number): DocumentRecord {
  return { ...doc, revision, saved_revision: saved, dirty: revision !== saved };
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

// Whether the window holds anything the file does not: the record's own state, or a panel draft that changes it
// (the editing surface reports its pending changes before this is asked).
export function hasUnsavedChanges(
  doc: DocumentRecord | null | undefined,
  draft: SourcePanelDraft | null | undefined,
): boolean {
  if (!doc) return false;
  if (doc.dirty) return true;
  return draft != null && draft.documentId === doc.id && !sameText(draft.source, doc.source);
}

// Whether two texts of the window are one text. The source editors hold line feeds only, as a text area does, and
// a save writes the document's line endings throughout, so the form of a line break is no change.
export function sameText(a: string, b: string): boolean {
  if (a === b) return true;
  return (a.includes("\r") || b.includes("\r")) && a.replace(/\r\n?/g, "\n") === b.replace(/\r\n?/g, "\n");
}

// Where a change from base to `text` lies in base: [start, end) replaced by the text between them.
interface Stretch {
  start: number;
  end: number;
  text: string;
}

function stretchOf(base: string, text: string): Stretch {
  const most = Math.min(base.length, text.length);
  let start = 0;
  while (start < most && base.charCodeAt(start) === text.charCodeAt(start)) start++;
  let tail = 0;
  while (tail < most - start && base.charCodeAt(base.length - 1 - tail) === text.charCodeAt(text.length - 1 - tail)) tail++;
  return { start, end: base.length - tail, text: text.slice(start, text.length - tail) };
}

const toLineFeeds = (text: string) => text.replace(/\r\n/g, "\n");

// An edit made on an older revision, carried onto the current text: both changes, when they touch different
// stretches of the text they were made on; the edit alone otherwise (it is the newer keys), or when that text is
// no longer known.
export function rebaseEdit(base: string | undefined, current: string, edit: string): string {
  if (base === undefined) return edit;
  // The source editors hand out line feeds only: a text with CRLF is compared in that form (a save writes the
  // document's line endings again).
  if (!edit.includes("\r\n") && (base.includes("\r\n") || current.includes("\r\n")))
    return rebaseEdit(toLineFeeds(base), toLineFeeds(current), edit);
  const theirs = stretchOf(base, current);
  const ours = stretchOf(base, edit);
  // In text order; at one place an insertion before a replacement, theirs before ours.
  const theirsFirst = theirs.start < ours.start || (theirs.start === ours.start && theirs.end <= ours.end);
  const [first, second] = theirsFirst ? [theirs, ours] : [ours, theirs];
  if (first.end > second.start) return edit;
  return base.slice(0, first.start) + first.text + base.slice(first.end, second.start) + second.text + base.slice(second.end);
}

// How many of the file's bytes a save over the document's own file replaces with U+FFFD although nobody typed
// there: those it was read with when they were not UTF-8. Whether a target is that file is the host's to say.
export function bytesReplacedByOwnSave(doc: DocumentRecord): number {
  return doc.path != null && (doc.replaced_bytes ?? 0) > 0 ? doc.replaced_bytes! : 0;
}

// What the staleness checks compare: the document and the revision of its text.
export function documentIdentity(doc: DocumentRecord | null | undefined): DocumentIdentity | null {
  if (!doc) return null;
  return { id: doc.id, path: doc.path, revision: revisionOf(doc) };
}

export function sameIdentity(a: DocumentIdentity | null, b: DocumentIdentity | null): boolean {
  if (!a || !b) return a === b;
  return a.id === b.id && a.path === b.path && a.revision === b.revision;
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
