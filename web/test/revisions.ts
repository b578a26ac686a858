// What the document window does with an editor's record, for tests that stand in for the window: a changed text
// gets the next revision; an unchanged one brings at most a rendering, taken for its own revision only.
import type { DocumentRecord } from "../src/index/document/documentRules";

export function takeRecord(current: DocumentRecord, next: DocumentRecord): { record: DocumentRecord; revision: number } {
  const now = current.revision ?? 0;
  const changed = next.source !== current.source ||
    (next.editor_validation_error ?? null) !== (current.editor_validation_error ?? null);
  if (!changed) {
    const record = (next.revision ?? now) === now
      ? { ...current, html: next.html, headings: next.headings, blocks: next.blocks }
      : current;
    return { record, revision: now };
  }
  return { record: { ...current, ...next, revision: now + 1, dirty: true }, revision: now + 1 };
}
