// The source panel's rules that need no page: widths, the history key, and what it hands the window.
import type { DocumentSnapshot } from "../index/native/records";
import { textAreaForm } from "./lines";
import { SOURCE_PANEL_KEY_STEP, SOURCE_PANEL_MAX_WIDTH, SOURCE_PANEL_MIN_WIDTH } from "./constants";

// `revision` names the window's text the record holds (the panel takes a text only when it is newer than its own).
export type PanelDocument = DocumentSnapshot & { editor_validation_error?: string | null; revision?: number };

export interface SourcePanelDraft {
  documentId: string;
  source: string;
  editorValidationError: null;
  // The revision the panel's text was typed on.
  revision: number;
}

export const panelRevision = (doc: Pick<PanelDocument, "revision">): number => doc.revision ?? 0;

export function documentHistoryKey(doc: Pick<DocumentSnapshot, "id" | "path" | "source_hash">): string {
  return `${doc.id}:${doc.path ?? ""}:${doc.source_hash}`;
}

export function clampSourcePanelWidth(width: number): number {
  if (!Number.isFinite(width)) return SOURCE_PANEL_MIN_WIDTH;
  return Math.min(SOURCE_PANEL_MAX_WIDTH, Math.max(SOURCE_PANEL_MIN_WIDTH, width));
}

// The width an arrow key on the resize handle asks for, or null for other keys.
export function widthForHandleKey(key: string, width: number): number | null {
  if (key === "ArrowLeft") return width - SOURCE_PANEL_KEY_STEP;
  if (key === "ArrowRight") return width + SOURCE_PANEL_KEY_STEP;
  return null;
}

// The commit of the panel's text: made on `revision`, onto the window's newest record.
export function committedDocument(doc: PanelDocument, text: string, revision: number): PanelDocument {
  return { ...doc, source: text, dirty: textAreaForm(text) !== textAreaForm(doc.source) || doc.dirty, editor_validation_error: null, revision };
}
