// What a document window shares between its hooks: holders that every asynchronous step reads (never the rendered
// state, which lags), and the setters of the rendered state.
import type { AppSettings, OpenDocumentRequest, RecentDocument } from "../native/records";
import type { MessageKey, MessageValues } from "../messages/catalogue";
import type { DocumentRecord, EditorSourceSnapshot, SourcePanelDraft } from "./documentRules";

export type Conflict = "none" | "missing" | "changed";

export interface WindowHolders {
  currentDocument: DocumentRecord | null;
  // The last revision given out, and the texts of the latest ones: an edit made on one of them is carried onto the
  // current text.
  lastRevision: number;
  texts: Map<number, string>;
  // Which editing surface shows the document: a new one for another document, the same one across a save that
  // gives an untitled document its path (and id).
  surface: number;
  sourcePanelDraft: SourcePanelDraft | null;
  editorSourceSnapshot: EditorSourceSnapshot | null;
  sourcePanelOpen: boolean;
  recentPanelOpen: boolean;
  settingsApplied: boolean;
  startupComplete: boolean;
  queuedOpenDocumentRequests: OpenDocumentRequest[];
  handledOpenDocumentRequestIds: Set<number>;
  openDocumentRun: number;
  recentDocumentsRevision: number;
  closeRequestPending: boolean;
  allowNextNativeClose: boolean;
}

export function createHolders(): WindowHolders {
  return {
    currentDocument: null,
    lastRevision: 0,
    texts: new Map(),
    surface: 0,
    sourcePanelDraft: null,
    editorSourceSnapshot: null,
    sourcePanelOpen: false,
    recentPanelOpen: false,
    settingsApplied: false,
    startupComplete: false,
    queuedOpenDocumentRequests: [],
    handledOpenDocumentRequestIds: new Set(),
    openDocumentRun: 0,
    recentDocumentsRevision: 0,
    closeRequestPending: false,
    allowNextNativeClose: false,
  };
}

export interface WindowSetters {
  setCurrentDocument: (doc: DocumentRecord, lowPriority?: boolean) => void;
  setSettings: (settings: AppSettings) => void;
  setConflict: (conflict: Conflict) => void;
  setSourcePanelOpen: (open: boolean) => void;
  setSourcePanelDirty: (dirty: boolean) => void;
  setRecentDocuments: (documents: RecentDocument[]) => void;
  showToast: (key: MessageKey, values?: MessageValues) => void;
}

export interface WindowCore extends WindowSetters {
  holders: WindowHolders;
}
