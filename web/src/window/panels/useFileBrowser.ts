// The file browser's state over the host commands: the root noted at mount, folders listed on first opening,
// refreshes debounced per directory, and create, rename and delete applied as the host answers.
import { useEffect, useRef, useState } from "react";
import { nativeApi } from "../../index/native/nativeApi";
import { recordTimestamp } from "../../index/performance";
import {
  INITIAL_FILE_BROWSER_STATE,
  applyDirectory,
  withNewRoot,
  type FileBrowserDirectory,
  type FileBrowserEntry,
  type FileBrowserState,
} from "./fileBrowserState";

export const FILE_BROWSER_REFRESH_DELAY_MS = 120;

export type FileBrowserFailure = "load" | "open" | "create" | "delete" | "rename";

export interface FileBrowserCallbacks {
  initialCurrentPath: string | null;
  onOpenDocument: (entryId: string) => Promise<void> | void;
  beforeRenameEntry: (entry: FileBrowserEntry) => Promise<boolean>;
  beforeDeleteEntry: (entry: FileBrowserEntry) => Promise<boolean>;
  onDocumentRenamed: (oldPath: string, newPath: string | null) => Promise<void> | void;
  onDocumentDeleted: (path: string) => void;
  onError: (failure: FileBrowserFailure) => void;
}

interface ChangeResult {
  directory: FileBrowserDirectory;
}

export function useFileBrowser(callbacks: FileBrowserCallbacks) {
  const [state, setStateValue] = useState<FileBrowserState>(INITIAL_FILE_BROWSER_STATE);
  const stateRef = useRef(state);
  const latest = useRef(callbacks);
  latest.current = callbacks;
  const mounted = useRef(true);
  const initialPath = useRef(callbacks.initialCurrentPath);

  const update = (fn: (s: FileBrowserState) => FileBrowserState) => {
    if (!mounted.current) return;
    stateRef.current = fn(stateRef.current);
    setStateValue(stateRef.current);
  };
  const fail = (failure: FileBrowserFailure) => {
    if (mounted.current) latest.current.onError(failure);
  };
  const apply = (dir: FileBrowserDirectory) => update((s) => applyDirectory(s, dir));

  useEffect(() => {
    mounted.current = true;
    const timers = new Map<string, ReturnType<typeof setTimeout>>();
    nativeApi.initializeFileBrowserRoot(initialPath.current).then(
      (root) => update((s) => withNewRoot(root as unknown as FileBrowserDirectory, s)),
      () => {
        update((s) => ({ ...s, loadingRoot: false }));
        fail("load");
      },
    );
    let live = true;
    let release: (() => void) | undefined;
    void nativeApi
      .listenFileBrowserChanged((change) => {
        const id = change.directory_id;
        clearTimeout(timers.get(id));
        timers.set(
          id,
          setTimeout(() => {
            timers.delete(id);
            recordTimestamp("file-browser-refresh-start");
            nativeApi.refreshFileBrowserDirectory(id).then(
              (dir) => apply(dir as unknown as FileBrowserDirectory),
              () => fail("load"),
            );
          }, FILE_BROWSER_REFRESH_DELAY_MS),
        );
      })
      .then(
        (unlisten) => {
          if (live) release = () => void unlisten();
          else void unlisten();
        },
        () => undefined,
      );
    return () => {
      live = false;
      mounted.current = false;
      release?.();
      for (const timer of timers.values()) clearTimeout(timer);
      timers.clear();
    };
  }, []);

  const newRoot = (p: Promise<unknown>) =>
    p.then(
      (root) => update((s) => withNewRoot(root as FileBrowserDirectory | null, s)),
      () => fail("load"),
    );

  return {
    state,
    goParent: () => void newRoot(nativeApi.goFileBrowserParent()),
    chooseFolder: () => void newRoot(nativeApi.pickFileBrowserFolder()),
    toggleFolder(entry: FileBrowserEntry) {
      const s = stateRef.current;
      if (s.openFolders.includes(entry.id)) {
        update((x) => ({ ...x, openFolders: x.openFolders.filter((id) => id !== entry.id) }));
        return;
      }
      update((x) => ({ ...x, openFolders: [...x.openFolders, entry.id] }));
      if (s.childrenByEntryId[entry.id] || s.loadingFolders.includes(entry.id)) return;
      update((x) => ({ ...x, loadingFolders: [...x.loadingFolders, entry.id] }));
      nativeApi.listFileBrowserDirectory(entry.id).then(
        (dir) =>
          update((x) => ({
            ...x,
            childrenByEntryId: { ...x.childrenByEntryId, [entry.id]: dir as unknown as FileBrowserDirectory },
            loadingFolders: x.loadingFolders.filter((id) => id !== entry.id),
          })),
        () => {
          update((x) => ({
            ...x,
            openFolders: x.openFolders.filter((id) => id !== entry.id),
            loadingFolders: x.loadingFolders.filter((id) => id !== entry.id),
          }));
          fail("load");
        },
      );
    },
    openDocument: (entry: FileBrowserEntry) => void latest.current.onOpenDocument(entry.id),
    async createMarkdownFile(): Promise<FileBrowserEntry | null> {
      const root = stateRef.current.root;
      if (!root) return null;
      try {
        const result = (await nativeApi.createFileBrowserMarkdown(root.id)) as unknown as ChangeResult & { entry: FileBrowserEntry };
        apply(result.directory);
        return result.entry;
      } catch {
        fail("create");
        return null;
      }
    },
    async renameEntry(entry: FileBrowserEntry, newName: string) {
      if (newName === entry.name) return;
      if (!(await latest.current.beforeRenameEntry(entry))) return;
      try {
        const result = (await nativeApi.renameFileBrowserEntry(entry.id, newName)) as unknown as ChangeResult & {
          old_path: string;
          new_path: string | null;
          kind: string;
        };
        apply(result.directory);
        if (result.kind === "markdown") await latest.current.onDocumentRenamed(result.old_path, result.new_path);
      } catch {
        fail("rename");
      }
    },
    async deleteEntry(entry: FileBrowserEntry) {
      if (!(await latest.current.beforeDeleteEntry(entry))) return;
      try {
        const result = (await nativeApi.deleteFileBrowserEntry(entry.id)) as unknown as ChangeResult & {
          deleted_path: string;
          kind: string;
        };
        apply(result.directory);
        if (result.kind === "markdown") latest.current.onDocumentDeleted(result.deleted_path);
      } catch {
        fail("delete");
      }
    },
  };
}
