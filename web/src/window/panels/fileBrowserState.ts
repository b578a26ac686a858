// The file browser's tree as the front end keeps it: a root listing, cached child listings by the folder's entry
// id, and which folders are open or loading. Directories from the host replace what they list, or are dropped.

export interface FileBrowserEntry {
  id: string;
  name: string;
  path: string;
  kind: "directory" | "markdown";
}

export interface FileBrowserDirectory {
  id: string;
  name: string;
  path: string;
  parent_available: boolean;
  entries: FileBrowserEntry[];
}

export interface FileBrowserState {
  root: FileBrowserDirectory | null;
  childrenByEntryId: Record<string, FileBrowserDirectory>;
  openFolders: string[];
  loadingFolders: string[];
  loadingRoot: boolean;
}

export const INITIAL_FILE_BROWSER_STATE: FileBrowserState = {
  root: null,
  childrenByEntryId: {},
  openFolders: [],
  loadingFolders: [],
  loadingRoot: true,
};

// Folders first; the host's order is kept inside each group.
export function foldersFirst(entries: FileBrowserEntry[]): FileBrowserEntry[] {
  return [...entries.filter((e) => e.kind === "directory"), ...entries.filter((e) => e.kind !== "directory")];
}

export function withNewRoot(root: FileBrowserDirectory | null, state: FileBrowserState): FileBrowserState {
  if (root === null) return state;
  return { root, childrenByEntryId: {}, openFolders: [], loadingFolders: [], loadingRoot: false };
}

export function applyDirectory(state: FileBrowserState, dir: FileBrowserDirectory): FileBrowserState {
  if (!state.root) return state;
  if (dir.id === state.root.id) return { ...state, root: dir };
  const key = Object.keys(state.childrenByEntryId).find((k) => state.childrenByEntryId[k].id === dir.id);
  if (key === undefined) return state;
  return { ...state, childrenByEntryId: { ...state.childrenByEntryId, [key]: dir } };
}
