// The settings window: loads the settings, saves every change at once in order, and closes only after its saves.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  LANGUAGE_NAMES,
  applySettingsLanguage,
  useMessages,
  type MessageKey,
  type MessageValues,
} from "../index/messages/catalogue";
import { nativeApi, type UnlistenFn } from "../index/native/nativeApi";
import type { AppSettings } from "../index/native/records";
import { associationDescription } from "./association";
import { FontPicker } from "./FontPicker";
import type { Option } from "./FormControls";
import {
  CustomSlider,
  SettingRow,
  SettingSegmented,
  SettingSelect,
  SettingToggle,
  SettingsSectionHeading,
} from "./SettingControls";
import { BUILTIN_BODY_FONT, BUILTIN_CODE_FONT } from "./fonts";
import {
  SETTINGS_SECTIONS,
  UPDATE_AUTO_CHECK_DELAY_MS,
  sectionFromQuery,
  useInstalledFonts,
  useMarkdownAssociation,
  useSettingsSection,
  useUpdateStatus,
  useZarnSignIn,
  type SettingsSection,
} from "./hooks";
import {
  BookIcon,
  DownloadIcon,
  ExternalLinkIcon,
  FileDownIcon,
  GlobeIcon,
  LinkIcon,
  LogInIcon,
  LogOutIcon,
  RefreshIcon,
  SparklesIcon,
} from "./icons";
import { PRINT_MARGIN_OPTIONS, PRINT_ORIENTATION_OPTIONS, PRINT_PAPER_OPTIONS } from "./printOptions";
import { createSaveChain } from "./saveChain";
import { FALLBACK_VERSION, updateStatusText } from "./updateStatus";
import "./settingsWindow.css";

type Translate = (key: MessageKey, values?: MessageValues) => string;
type OnChange = <K extends keyof AppSettings>(key: K, value: AppSettings[K]) => void;

const SECTION_META: Record<SettingsSection, { nav: MessageKey; description: MessageKey; icon: () => ReactNode }> = {
  general: { nav: "general", description: "generalSettingsDescription", icon: GlobeIcon },
  reading: { nav: "reading", description: "readingSettingsDescription", icon: BookIcon },
  print: { nav: "pdfExportSettings", description: "printSettingsDescription", icon: FileDownIcon },
  ai: { nav: "accountAndAi", description: "accountAndAiDescription", icon: () => <SparklesIcon /> },
  updates: { nav: "updates", description: "updatesSettingsDescription", icon: () => <RefreshIcon size={17} /> },
};

function keyed(t: Translate, values: readonly string[]): Option[] {
  return values.map((value) => ({ value, label: t(value as MessageKey) }));
}

export function UpdatePanel(props: { settings: AppSettings; onChange: OnChange; showTitle?: boolean; visible?: boolean }) {
  const { t } = useMessages();
  const { settings, onChange, showTitle = true, visible = true } = props;
  const update = useUpdateStatus({
    visible,
    autoCheck: settings.updates_auto_check,
    autoCheckDelayMs: UPDATE_AUTO_CHECK_DELAY_MS,
  });
  const line = updateStatusText(
    t,
    update.status,
    settings.update_channel,
    update.checking,
    update.checkFailed,
    update.installFailed,
  );
  const version =
    typeof update.status?.current_version === "string" ? update.status.current_version : FALLBACK_VERSION;
  const body = (
    <>
      <div className="settings-group">
        <SettingToggle
          label={t("checkAutomatically")}
          description={t("checkAutomaticallyDescription")}
          checked={settings.updates_auto_check}
          onChange={(v) => onChange("updates_auto_check", v)}
        />
        <SettingRow label={t("updateStatus")} description={line}>
          <div className="update-panel-control">
            <div className="settings-action-cluster">
              <button
                type="button"
                className="settings-secondary-action"
                disabled={update.checking || update.installing}
                onClick={update.checkNow}
              >
                <RefreshIcon />
                {t(update.checking ? "checkingUpdates" : "checkUpdates")}
              </button>
              {update.status?.state === "available" && (
                <button
                  type="button"
                  className="settings-primary-action"
                  disabled={update.checking || update.installing}
                  onClick={update.install}
                >
                  <DownloadIcon />
                  {t(update.installing ? "installingUpdate" : "installUpdate")}
                </button>
              )}
            </div>
          </div>
        </SettingRow>
      </div>
      <p className="settings-group-note">{t("currentVersion", { version })}</p>
    </>
  );
  if (!showTitle) return body;
  return (
    <section>
      <h3>{t("updates")}</h3>
      {body}
    </section>
  );
}

export function SettingsPanel(props: {
  settings: AppSettings;
  initialSection?: SettingsSection;
  onChange: OnChange;
}) {
  const { settings, onChange } = props;
  const { t } = useMessages();
  const { activeSection, setActiveSection } = useSettingsSection(props.initialSection ?? "general");
  const zarn = useZarnSignIn(activeSection, t);
  const association = useMarkdownAssociation(activeSection);
  const fonts = useInstalledFonts(activeSection);
  const meta = SECTION_META[activeSection];
  const fontTexts = {
    systemFonts: fonts.systemFonts,
    status: fonts.fontListStatus,
    loadingLabel: t("loadingFonts"),
    errorLabel: t("fontListUnavailable"),
    builtInLabel: t("builtInFonts"),
    installedLabel: t("installedFonts"),
    unavailableLabel: (family: string) => t("fontUnavailable", { family }),
    noResultsLabel: t("noFontsFound"),
    searchPlaceholder: t("searchFonts"),
  };
  const signedIn = zarn.zarnAuth?.is_authenticated === true;
  const email = typeof zarn.zarnAuth?.user_email === "string" ? zarn.zarnAuth.user_email : "";

  return (
    <div className="settings-panel" aria-label={t("settings")}>
      <nav className="settings-nav" aria-label={t("settings")}>
        {SETTINGS_SECTIONS.map((section) => {
          const item = SECTION_META[section];
          return (
            <button
              type="button"
              key={section}
              className="settings-nav-button"
              data-section={section}
              aria-current={section === activeSection ? "page" : undefined}
              onClick={() => setActiveSection(section)}
            >
              {item.icon()}
              <span data-message={item.nav}>{t(item.nav)}</span>
            </button>
          );
        })}
      </nav>
      <div className="settings-content">
        <section className="settings-section" data-section={activeSection}>
          <SettingsSectionHeading title={t(meta.nav)} titleKey={meta.nav} description={t(meta.description)} />
          {activeSection === "general" && (
            <div className="settings-group">
              <SettingSelect
                label={t("language")}
                description={t("languageDescription")}
                value={settings.language}
                options={[
                  { value: "system", label: t("system") },
                  { value: "en", label: LANGUAGE_NAMES.en },
                  { value: "ja", label: LANGUAGE_NAMES.ja },
                  { value: "ko", label: LANGUAGE_NAMES.ko },
                ]}
                onChange={(v) => onChange("language", v)}
              />
              <SettingToggle
                label={t("loadRemoteImages")}
                description={t("loadRemoteImagesDescription")}
                checked={settings.allow_remote_images}
                onChange={(v) => onChange("allow_remote_images", v)}
              />
              <SettingRow
                label={t("fileAssociation")}
                description={associationDescription(t, association.associationStatus)}
              >
                <button
                  type="button"
                  className="settings-secondary-action"
                  disabled={association.associationBusy}
                  onClick={association.connectMarkdownFiles}
                >
                  {association.associationBusy ? <RefreshIcon /> : <LinkIcon />}
                  {t(association.associationBusy ? "fileAssociationWorking" : "fileAssociationAction")}
                </button>
              </SettingRow>
            </div>
          )}
          {activeSection === "reading" && (
            <div className="settings-group">
              <SettingSegmented
                label={t("theme")}
                description={t("themeDescription")}
                value={settings.theme}
                options={keyed(t, ["system", "light", "dark"])}
                onChange={(v) => onChange("theme", v)}
              />
              <FontPicker
                label={t("bodyFont")}
                value={settings.body_font}
                kind="body"
                builtinValue={BUILTIN_BODY_FONT}
                builtinLabel="Pretendard"
                onChange={(v) => onChange("body_font", v)}
                {...fontTexts}
              />
              <FontPicker
                label={t("codeFont")}
                value={settings.code_font}
                kind="code"
                builtinValue={BUILTIN_CODE_FONT}
                builtinLabel="IBM Plex Mono"
                onChange={(v) => onChange("code_font", v)}
                {...fontTexts}
              />
              <CustomSlider
                label={t("fontSize")}
                min={12}
                max={24}
                value={settings.font_size}
                onChange={(v) => onChange("font_size", v)}
              />
              <SettingSegmented
                label={t("lineHeight")}
                value={settings.line_height}
                options={keyed(t, ["compact", "normal", "relaxed"])}
                onChange={(v) => onChange("line_height", v)}
              />
              <SettingSegmented
                label={t("documentWidth")}
                value={settings.document_width}
                options={keyed(t, ["narrow", "normal", "wide"])}
                onChange={(v) => onChange("document_width", v)}
              />
            </div>
          )}
          {activeSection === "print" && (
            <div className="settings-group">
              <SettingSelect
                label={t("paper")}
                value={settings.print_paper}
                options={PRINT_PAPER_OPTIONS.map((v) => ({ value: v, label: v }))}
                onChange={(v) => onChange("print_paper", v)}
              />
              <SettingSegmented
                label={t("orientation")}
                value={settings.print_orientation}
                options={keyed(t, PRINT_ORIENTATION_OPTIONS)}
                onChange={(v) => onChange("print_orientation", v)}
              />
              <SettingSegmented
                label={t("margin")}
                value={settings.print_margin}
                options={keyed(t, PRINT_MARGIN_OPTIONS)}
                onChange={(v) => onChange("print_margin", v)}
              />
            </div>
          )}
          {activeSection === "ai" && (
            <>
              <div className="settings-group">
                <SettingToggle
                  label={t("aiEnabled")}
                  description={t("aiEnabledDescription")}
                  checked={settings.ai_enabled}
                  onChange={(v) => onChange("ai_enabled", v)}
                />
                <div className="setting-row setting-row-account">
                  <div className="setting-row-copy">
                    <span className="setting-row-label">{t("zarnSettings")}</span>
                    <span className="setting-row-description">
                      {signedIn && email !== "" ? t("zarnSignedInAs", { email }) : t("zarnConnectDescription")}
                    </span>
                  </div>
                  <div className="setting-row-control settings-account-controls">
                    <div className="settings-action-cluster">
                      {zarn.zarnChecking && <span className="settings-inline-status">{t("zarnCheckingStatus")}</span>}
                      {!signedIn && !zarn.zarnChecking && (
                        <button
                          type="button"
                          className="settings-secondary-action"
                          disabled={zarn.zarnChecking || zarn.zarnSigningIn}
                          onClick={zarn.signInToZarn}
                        >
                          {zarn.zarnSigningIn ? <RefreshIcon /> : <LogInIcon />}
                          {t(zarn.zarnSigningIn ? "zarnSigningInAction" : "zarnSignIn")}
                        </button>
                      )}
                      {signedIn && (
                        <>
                          <button
                            type="button"
                            className="settings-secondary-action"
                            onClick={() => void nativeApi.openZarnDashboard().catch(() => undefined)}
                          >
                            <ExternalLinkIcon />
                            {t("zarnOpenDashboard")}
                          </button>
                          <button type="button" className="settings-secondary-action" onClick={zarn.signOutOfZarn}>
                            <LogOutIcon />
                            {t("zarnSignOut")}
                          </button>
                        </>
                      )}
                    </div>
                  </div>
                </div>
              </div>
              {!settings.ai_enabled && <p className="settings-group-note">{t("aiDisabledHint")}</p>}
              <p className="settings-group-note">{t("aiPrivacyNote")}</p>
              {zarn.zarnStatus && <p className="settings-group-note settings-account-status">{zarn.zarnStatus}</p>}
            </>
          )}
          {activeSection === "updates" && (
            <UpdatePanel settings={settings} onChange={onChange} showTitle={false} visible />
          )}
        </section>
      </div>
    </div>
  );
}

function prefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

export function SettingsWindow() {
  const { t, language } = useMessages();
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const initialSection = useMemo(() => sectionFromQuery(window.location.search), []);
  const chain = useMemo(
    () =>
      createSaveChain({
        save: (record) => nativeApi.saveSettings(record),
        show: (record) => {
          setSettings(record);
          void applySettingsLanguage(record).catch(() => undefined);
        },
      }),
    [],
  );

  useEffect(() => {
    let live = true;
    nativeApi.loadSettings().then(
      (loaded) => {
        if (!live) return;
        if (typeof loaded?.language !== "string") {
          setLoadFailed(true);
          return;
        }
        chain.loaded(loaded);
        setSettings(loaded);
        void applySettingsLanguage(loaded).catch(() => undefined);
      },
      () => live && setLoadFailed(true),
    );
    let release: UnlistenFn | undefined;
    nativeApi
      .listenSettingsChanged((record) => {
        if (live && typeof record?.language === "string") chain.hostChanged(record);
      })
      .then(
        (unlisten) => (live ? (release = unlisten) : void unlisten()),
        () => undefined,
      );
    return () => {
      live = false;
      void release?.();
    };
  }, [chain]);

  useEffect(() => {
    void nativeApi.setWindowTitle(t("settings")).catch(() => undefined);
  }, [language]);

  const theme = settings?.theme;
  useEffect(() => {
    if (theme === undefined) return;
    document.documentElement.setAttribute("data-theme", theme);
    const apply = () => void nativeApi.setSettingsWindowChromeTheme(theme, prefersDark()).catch(() => undefined);
    apply();
    if (theme !== "system" || typeof window.matchMedia !== "function") return;
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    query.addEventListener?.("change", apply);
    return () => query.removeEventListener?.("change", apply);
  }, [theme]);

  const close = useCallback(() => chain.close(() => nativeApi.destroyCurrentWindow()), [chain]);
  const closeRef = useRef(close);
  closeRef.current = close;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "w") {
        event.preventDefault();
        void closeRef.current().catch(() => undefined);
      }
    };
    window.addEventListener("keydown", onKey);
    let live = true;
    let release: UnlistenFn | undefined;
    Promise.resolve()
      .then(() =>
        // The shell destroys the window when this answers true.
        nativeApi.listenWindowCloseRequested(() => chain.close(() => undefined)),
      )
      .then(
        (unlisten) => (live ? (release = unlisten) : void unlisten()),
        () => undefined,
      );
    return () => {
      live = false;
      window.removeEventListener("keydown", onKey);
      void release?.();
    };
  }, [chain]);

  const onChange = useCallback<OnChange>((key, value) => void chain.change(key, value), [chain]);

  return (
    <div className="settings-window-shell" data-window="settings" data-language={language}>
      {settings ? (
        <SettingsPanel settings={settings} initialSection={initialSection} onChange={onChange} />
      ) : loadFailed ? (
        <div className="settings-loading" role="alert" data-message="settingsLoadFailed">
          {t("settingsLoadFailed")}
        </div>
      ) : (
        <div className="settings-loading" role="status" data-message="settings">
          {t("settings")}
        </div>
      )}
    </div>
  );
}
