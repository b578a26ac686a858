// The source panel's rules that need no page: widths, the history key, and what a new document means for it.
import type { DocumentSnapshot } from "../index/native/records";
import { SOURCE_PANEL_KEY_STEP, SOURCE_PANEL_MAX_WIDTH, SOURCE_PANEL_MIN_WIDTH } from "./constants";

export type PanelDocument = DocumentSnapshot & { editor_validation_error?: string | null };

export interface SourcePanelDraft {
  documentId: string;
  source: string;
  editorValidationError: null;
}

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

export function committedDocument(doc: PanelDocument, text: string): PanelDocument {
  return { ...doc, source: text, dirty: text !== doc.source || doc.dirty, editor_validation_error: null };
}

export interface PanelState {
  key: string;
  taken: string; // the document source last taken over
  text: string; // the panel's text
  pending: boolean; // a commit is scheduled
}

// What the panel does with a document it receives.
export type PanelReaction =
  | { kind: "reset"; key: string; text: string } // cancel the commit, take the source, clear the draft
  | { kind: "take"; text: string } // take the source (an edit made elsewhere)
  | { kind: "settled" } // cancel the commit, clear the draft
  | { kind: "none" };

export function panelReaction(state: PanelState, doc: PanelDocument): PanelReaction {
  const key = documentHistoryKey(doc);
  if (key !== state.key) return { kind: "reset", key, text: doc.source };
  if (!state.pending && doc.source !== state.taken) return { kind: "take", text: doc.source };
  if (!doc.dirty && doc.source === state.text) return { kind: "settled" };
  return { kind: "none" };
}
