// The settings window's section state and the per-section readers (account, association, fonts, updates).
import { useCallback, useEffect, useRef, useState } from "react";
import type { MessageKey, MessageValues } from "../index/messages/catalogue";
import { nativeApi } from "../index/native/nativeApi";
import type { FileAssociationStatus, UpdateStatus, ZarnAuthStatus } from "../index/native/records";
import { requestFontList, type FontListStatus } from "./fonts";
import { runSignIn } from "./signIn";

export const SETTINGS_SECTIONS = ["general", "reading", "print", "ai", "updates"] as const;
export type SettingsSection = (typeof SETTINGS_SECTIONS)[number];
export const UPDATE_AUTO_CHECK_DELAY_MS = 4000;

type Translate = (key: MessageKey, values?: MessageValues) => string;

export function sectionFromQuery(search: string): SettingsSection {
  const section = new URLSearchParams(search).get("section");
  return (SETTINGS_SECTIONS as readonly string[]).includes(section ?? "") ? (section as SettingsSection) : "general";
}

export function useSettingsSection(initial: SettingsSection) {
  const [activeSection, setActiveSection] = useState<SettingsSection>(initial);
  useEffect(() => setActiveSection(initial), [initial]);
  useEffect(() => {
    let live = true;
    let release: (() => Promise<void>) | undefined;
    nativeApi
      .listenSettingsSectionChanged((section) => {
        if (live && (SETTINGS_SECTIONS as readonly string[]).includes(section))
          setActiveSection(section as SettingsSection);
      })
      .then(
        (unlisten) => (live ? (release = unlisten) : void unlisten()),
        () => undefined,
      );
    return () => {
      live = false;
      void release?.();
    };
  }, []);
  return { activeSection, setActiveSection };
}

export function useZarnSignIn(activeSection: SettingsSection, t: Translate) {
  const [zarnAuth, setZarnAuth] = useState<ZarnAuthStatus | null>(null);
  const [zarnChecking, setChecking] = useState(false);
  const [zarnSigningIn, setSigningIn] = useState(false);
  const [zarnStatus, setStatus] = useState<string | null>(null);
  const stopPoll = useRef<(() => void) | null>(null);
  const tRef = useRef(t);
  tRef.current = t;

  useEffect(() => {
    if (activeSection !== "ai") return;
    let live = true;
    setChecking(true);
    setStatus(null);
    nativeApi
      .zarnAuthStatus(false)
      .then(
        (status) => live && setZarnAuth(status),
        () => live && setStatus(tRef.current("zarnStatusFailed")),
      )
      .finally(() => live && setChecking(false));
    return () => {
      live = false;
      setChecking(false);
    };
  }, [activeSection]);

  useEffect(() => () => stopPoll.current?.(), []);

  const signInToZarn = useCallback(() => {
    stopPoll.current?.();
    setSigningIn(true);
    setStatus(tRef.current("zarnSigningIn"));
    stopPoll.current = runSignIn({
      start: () => nativeApi.zarnAuthStart(),
      poll: (code) => nativeApi.zarnAuthPoll(code),
      status: setZarnAuth,
      done: (outcome, status) => {
        stopPoll.current = null;
        setSigningIn(false);
        if (outcome === "signedIn" && status) {
          setStatus(tRef.current("zarnSignedIn"));
          void nativeApi.emitZarnAuthChanged(status).catch(() => undefined);
          void Promise.resolve()
            .then(() => nativeApi.closeCurrentWindow())
            .catch(() => undefined);
        } else {
          setStatus(tRef.current(outcome === "timedOut" ? "zarnLoginTimedOut" : "zarnLoginFailed"));
        }
      },
    });
  }, []);

  const signOutOfZarn = useCallback(() => {
    stopPoll.current?.();
    stopPoll.current = null;
    setSigningIn(false);
    nativeApi.zarnAuthLogout().then(
      () => {
        setZarnAuth({ is_authenticated: false, user_email: null, token_expires_at: null });
        setStatus(tRef.current("zarnSignedOut"));
      },
      () => undefined,
    );
  }, []);

  return { zarnAuth, zarnChecking, zarnSigningIn, zarnStatus, signInToZarn, signOutOfZarn };
}

const UNSUPPORTED: FileAssociationStatus = {
  supported: false,
  associated: false,
  handler: null,
  message_key: "fileAssociationUnsupported",
};

export function useMarkdownAssociation(activeSection: SettingsSection) {
  const [associationStatus, setStatus] = useState<FileAssociationStatus | null>(null);
  const [associationBusy, setBusy] = useState(false);
  const current = useRef<FileAssociationStatus | null>(null);
  current.current = associationStatus;
  useEffect(() => {
    if (activeSection !== "general") return;
    let live = true;
    nativeApi.markdownAssociationStatus().then(
      (status) => live && setStatus(status),
      () => live && setStatus(UNSUPPORTED),
    );
    return () => {
      live = false;
    };
  }, [activeSection]);
  const connectMarkdownFiles = useCallback(() => {
    setBusy(true);
    nativeApi
      .setMarkdownFileAssociation()
      .then(
        (answer) => setStatus(answer),
        () => {
          const old = current.current;
          setStatus({
            supported: typeof old?.supported === "boolean" ? old.supported : true,
            associated: typeof old?.associated === "boolean" ? old.associated : false,
            handler: old?.handler ?? null,
            message_key: "fileAssociationFailed",
          });
        },
      )
      .finally(() => setBusy(false));
  }, []);
  return { associationBusy, associationStatus, connectMarkdownFiles };
}

export function useInstalledFonts(activeSection: SettingsSection) {
  const [systemFonts, setSystemFonts] = useState<string[]>([]);
  const [fontListStatus, setFontListStatus] = useState<FontListStatus>("idle");
  const started = useRef(false);
  useEffect(() => {
    if (activeSection !== "reading" || started.current) return;
    started.current = true;
    setFontListStatus("loading");
    let settled = false;
    const cancel = requestFontList(
      () => nativeApi.listSystemFonts(),
      (outcome) => {
        settled = true;
        setSystemFonts(outcome.fonts);
        setFontListStatus(outcome.status);
      },
    );
    return () => {
      if (settled) return;
      // Left before it settled: the next visit asks again.
      cancel();
      started.current = false;
      setFontListStatus("idle");
    };
  }, [activeSection]);
  return { fontListStatus, systemFonts };
}

export function useUpdateStatus(options: { visible: boolean; autoCheck: boolean; autoCheckDelayMs: number }) {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [checkFailed, setCheckFailed] = useState(false);
  const [installFailed, setInstallFailed] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const check = useCallback((manual: boolean) => {
    setChecking(true);
    if (manual) setCheckFailed(false);
    nativeApi
      .updateStatus()
      .then(
        (answer) => {
          if (!live.current) return;
          setStatus(answer);
          setCheckFailed(false);
        },
        () => live.current && manual && setCheckFailed(true),
      )
      .finally(() => live.current && setChecking(false));
  }, []);
  useEffect(() => {
    if (!options.visible || !options.autoCheck) return;
    const timer = setTimeout(() => check(false), options.autoCheckDelayMs);
    return () => clearTimeout(timer);
  }, [options.visible, options.autoCheck, options.autoCheckDelayMs, check]);
  const install = useCallback(() => {
    setInstalling(true);
    setInstallFailed(false);
    nativeApi
      .installUpdateAndRestart()
      .then(
        (answer) => live.current && setStatus(answer),
        () => live.current && setInstallFailed(true),
      )
      .finally(() => live.current && setInstalling(false));
  }, []);
  return { status, checking, installing, checkFailed, installFailed, checkNow: () => check(true), install };
}
