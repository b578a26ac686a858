// When a window switches its interface language: after its settings load, and on every `settings_changed`.
// Until the first switch the window shows English.
import { useEffect, useState } from "react";
import { nativeApi, type UnlistenFn } from "../native/nativeApi";
import type { AppSettings } from "../native/records";
import { DEFAULT_SETTINGS } from "../native/settings";
import { applySettingsLanguage } from "./catalogue";

export type WindowKind = "document" | "settings";

export interface WindowLanguage {
  settings: AppSettings | null;
  // The settings could not be loaded: the window shows "settingsLoadFailed".
  loadFailed: boolean;
  // The first switch has finished.
  applied: boolean;
}

// A document window whose settings fail to load takes the defaults (language "system"); the settings window stays
// in English instead.
export async function loadWindowLanguage(kind: WindowKind): Promise<{ settings: AppSettings | null; loadFailed: boolean }> {
  let settings: AppSettings;
  try {
    settings = await nativeApi.loadSettings();
    if (typeof settings?.language !== "string") throw new Error("the settings answer is not a settings record");
  } catch {
    if (kind === "settings") return { settings: null, loadFailed: true };
    await applySettingsLanguage(DEFAULT_SETTINGS);
    return { settings: { ...DEFAULT_SETTINGS }, loadFailed: true };
  }
  await applySettingsLanguage(settings);
  return { settings, loadFailed: false };
}

export interface WindowLanguageHooks {
  onStart?: () => void;
  onApplied?: (state: WindowLanguage) => void;
  // The settings window passes over `settings_changed` while one of its own saves is pending.
  ignoreSettingsChanged?: () => boolean;
}

export function useWindowLanguage(kind: WindowKind, hooks: WindowLanguageHooks = {}): WindowLanguage {
  const [state, setState] = useState<WindowLanguage>({ settings: null, loadFailed: false, applied: false });
  useEffect(() => {
    let live = true;
    hooks.onStart?.();
    let unlisten: UnlistenFn | undefined;
    nativeApi
      .listenSettingsChanged((settings) => {
        if (!live || hooks.ignoreSettingsChanged?.()) return;
        setState((previous) => ({ ...previous, settings }));
        void applySettingsLanguage(settings);
      })
      .then(
        (release) => {
          // Torn down before the subscription arrived: give it back at once.
          if (live) unlisten = release;
          else void release();
        },
        () => undefined,
      );
    void loadWindowLanguage(kind).then((loaded) => {
      if (!live) return;
      const next = { ...loaded, applied: true };
      setState(next);
      hooks.onApplied?.(next);
    });
    return () => {
      live = false;
      void unlisten?.();
    };
    // Once per mount: the window's start-up.
  }, [kind]);
  return state;
}
