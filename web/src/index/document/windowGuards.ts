// What stands between a window with unsaved edits and its end: closing, quitting, and the windows it opens.
import { nativeApi } from "../native/nativeApi";
import type { DocumentActions } from "./documentActions";
import type { WindowCore } from "./windowCore";

export function createWindowGuards(core: WindowCore, actions: DocumentActions) {
  const h = core.holders;

  const shouldCloseCurrentWindow = async (): Promise<boolean> => {
    if (h.closeRequestPending) return false;
    h.closeRequestPending = true;
    try {
      return await actions.confirmUnsavedAction();
    } finally {
      h.closeRequestPending = false;
    }
  };
  const closeCurrentWindowGuarded = async () => {
    if (await shouldCloseCurrentWindow()) await nativeApi.destroyCurrentWindow();
  };
  const requestAppQuitGuarded = async () => {
    if (!(await shouldCloseCurrentWindow())) return;
    h.allowNextNativeClose = true;
    try {
      await nativeApi.requestAppQuit();
    } catch {
      h.allowNextNativeClose = false;
    }
  };
  const onCloseRequested = async (): Promise<boolean> => {
    if (h.allowNextNativeClose) {
      h.allowNextNativeClose = false;
      return true;
    }
    return shouldCloseCurrentWindow();
  };
  const openSettings = (section?: string) => nativeApi.openSettingsWindow(section ?? "general").catch(() => undefined);
  const openEmptyWindow = () => nativeApi.openEmptyWindow().catch(() => undefined);
  const startToolbarWindowDrag = (event: { button: number; preventDefault: () => void }) => {
    if (event.button !== 0) return;
    event.preventDefault();
    void nativeApi.startWindowDrag().catch(() => undefined);
  };

  return {
    shouldCloseCurrentWindow,
    closeCurrentWindowGuarded,
    requestAppQuitGuarded,
    onCloseRequested,
    openSettings,
    openEmptyWindow,
    startToolbarWindowDrag,
  };
}
