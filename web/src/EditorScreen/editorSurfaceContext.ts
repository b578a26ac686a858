// What the root shares with the pieces placed on the surface (selection toolbar, link editor, AI features): the
// current selection and context anchor, and the editor that commands go to.
import { createContext, useContext } from "react";
import type { EditorHandle, SelectionContext } from "./editorHandle";

export interface ContextAnchor {
  x: number;
  y: number;
}

// Where the link editor is open (its top-left corner), or null while it is closed.
export interface LinkEditorPlace {
  left: number;
  top: number;
}

export interface EditorSurfaceState {
  selection: SelectionContext | null;
  contextAnchor: ContextAnchor | null;
  clearContextAnchor: () => void;
  // The root's: entering preview mode closes it.
  linkEditor: LinkEditorPlace | null;
  setLinkEditor: (place: LinkEditorPlace | null) => void;
  // The editor shown now (null while none is ready); commands are refused while the rich surface is read-only.
  currentEditor: () => EditorHandle | null;
  runCommand: (command: string, payload?: unknown) => boolean;
  // The selection toolbar stays hidden: the rich surface is read-only or the fallback editor is shown.
  toolbarReadOnly: boolean;
  editorRoot: () => Element | null;
}

export const EditorSurfaceContext = createContext<EditorSurfaceState | null>(null);

export function useEditorSurface(): EditorSurfaceState | null {
  return useContext(EditorSurfaceContext);
}
