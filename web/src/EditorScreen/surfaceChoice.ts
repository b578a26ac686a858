// Which surface a document gets, worked out afresh on every render of the root.
import {
  checkRichEditEligibility,
  splitFrontMatter,
  type MarkdownIssue,
  type RichEditEligibility,
} from "../rich_editor/editRules";
import { revisionOf, type DocumentRecord, type SourceSnapshot } from "../index/document/documentRules";
import type { MessageKey } from "../index/messages/catalogue";
import { LARGE_SOURCE_CHARS } from "./largeSourceRows";

export interface SyntaxIssue {
  reason: "malformedFence";
  detail: MarkdownIssue;
}

export interface SurfaceChoiceInput {
  document: DocumentRecord;
  sourceLocked: boolean;
  // The revision of the last text the rich editor produced that failed validation.
  lastInvalidRevision: number | null;
  // The revision of the last text the rich editor produced, valid or not.
  lastEditorRevision: number | null;
  loadError: string | null;
  storedValidationError: MessageKey | null;
}

export interface FallbackNote {
  key: MessageKey;
  issue: MarkdownIssue | null;
  loadError: string | null;
}

export interface SurfaceChoice {
  frontMatter: string | null;
  body: string;
  eligibility: RichEditEligibility;
  syntaxIssue: SyntaxIssue | null;
  richReadOnly: boolean;
  useFallback: boolean;
  // The fallback's text is too large for a text area: it is shown read-only, drawn a screen at a time.
  viewOnly: boolean;
  issueLine: number | null;
  note: FallbackNote | null;
}

// A record's own validation error, the one key it can carry.
export const recordValidation = (doc: DocumentRecord): "editorInvalidMarkdown" | null =>
  doc.editor_validation_error === "editorInvalidMarkdown" ? "editorInvalidMarkdown" : null;

export function chooseSurface(input: SurfaceChoiceInput): SurfaceChoice {
  const { document: doc } = input;
  const split = splitFrontMatter(doc.source);
  const eligibility = checkRichEditEligibility(split.body, split.bodyStartLine - 1);
  const editorProducedInvalid = doc.dirty && input.lastInvalidRevision === revisionOf(doc);
  // The size limits decide where a document opens: what the rich editor itself wrote stays in it, however it grew,
  // and after its save too (the editor still holds it).
  const editorProduced = input.lastEditorRevision === revisionOf(doc);
  const sizeKept = editorProduced && !eligibility.eligible && eligibility.reason === "tooLarge";
  const fence = !eligibility.eligible && eligibility.reason === "malformedFence";
  const syntaxIssue: SyntaxIssue | null = fence ? { reason: "malformedFence", detail: eligibility.detail } : null;
  const useFallback =
    (!eligibility.eligible && !fence && !editorProducedInvalid && !sizeKept) || input.loadError !== null;
  const detail = !eligibility.eligible && eligibility.reason !== "tooLarge" ? eligibility.detail : null;
  let note: FallbackNote | null = null;
  if (useFallback) {
    const validation = input.storedValidationError ?? recordValidation(doc);
    let key: MessageKey;
    if (validation) key = validation;
    else if (input.loadError !== null) key = "editorLoadFallback";
    else if (!eligibility.eligible && eligibility.reason === "tooLarge") key = "editorLargeFileFallback";
    else key = "editorSourceFallback";
    note = {
      key,
      issue: !validation && input.loadError === null ? detail : null,
      loadError: input.loadError,
    };
  }
  return {
    frontMatter: split.frontMatter,
    body: split.body,
    eligibility,
    syntaxIssue,
    richReadOnly: input.sourceLocked || syntaxIssue !== null,
    useFallback,
    viewOnly: useFallback && doc.source.length > LARGE_SOURCE_CHARS,
    issueLine: detail ? detail.line : null,
    note,
  };
}

export type SnapshotSource = { kind: "none" } | { kind: "fallback"; text: string };

// What the document window reads before a save or export, once the rich editor has reported what it holds.
export function takeSourceSnapshot(doc: DocumentRecord, editor: SnapshotSource): SourceSnapshot {
  if (editor.kind === "fallback") return { source: editor.text, editorValidationError: null };
  return { source: doc.source, editorValidationError: recordValidation(doc) };
}
