// Converting another kind of document (PDF, Word, ...) into Markdown through the conversion service: the picked
// file or the first importable file of a drop, after the sign-in, consent and unsaved-changes checks. Approvals the
// host gave for files that are not converted are handed back.
import { message as text } from "../messages/catalogue";
import { nativeApi } from "../native/nativeApi";
import type { AppSettings, DocumentSnapshot } from "../native/records";
import type { DocumentActions } from "./documentActions";
import { documentIdentity, errorText, fileNameOfPath, importablePaths, sameIdentity } from "./documentRules";
import { preloadMathTypesetter } from "../math";
import type { WindowCore } from "./windowCore";

export type ImportStage =
  | "importPreparingDocument"
  | "importUploadingDocument"
  | "importConvertingDocument"
  | "importOpeningMarkdown";

// Stages shown while the answer is awaited, by the time they appear.
export const IMPORT_STAGE_TIMES: ReadonlyArray<[number, ImportStage]> = [
  [150, "importUploadingDocument"],
  [900, "importConvertingDocument"],
];

export const SIGN_IN_REQUIRED_TEXT = "Zarn sign-in is required";

export function importRequestId(now: number = Date.now(), random: number = Math.random()): string {
  return "imp-" + now.toString(36) + "-" + random.toString(36).slice(2, 10);
}

export const isSignInRequiredError = (error: unknown) => errorText(error).includes(SIGN_IN_REQUIRED_TEXT);

export interface ImportDeps {
  core: WindowCore;
  actions: DocumentActions;
  getSettings: () => AppSettings | null;
  setSettings: (settings: AppSettings) => void;
  setStage: (stage: ImportStage | null) => void;
  api?: typeof nativeApi;
}

export type DocumentImport = ReturnType<typeof createDocumentImport>;

const ignore = () => undefined;

export function createDocumentImport(deps: ImportDeps) {
  const { core, actions } = deps;
  const api = deps.api ?? nativeApi;
  let consentGranted = false;
  let progressRun = 0;

  const showLoginRequired = async () => {
    try {
      await api.showDocumentImportLoginRequired({
        title: text("importDocumentLoginRequiredTitle"),
        message: text("importDocumentLoginRequiredMessage"),
        ok: text("importDocumentLoginRequiredOk"),
      });
    } catch {
      // The settings still open.
    }
    await api.openSettingsWindow("ai").catch(ignore);
  };

  const signedIn = async () => {
    try {
      const status = await api.zarnAuthStatus(false);
      if (status && (status as { is_authenticated?: unknown }).is_authenticated === true) return true;
    } catch {
      // A failed check counts as signed out.
    }
    await showLoginRequired();
    return false;
  };

  const consented = async () => {
    if (consentGranted || deps.getSettings()?.document_import_consent_granted === true) return true;
    let yes = false;
    try {
      yes = await api.confirmDocumentImport({
        title: text("importDocumentConsentTitle"),
        message: text("importDocumentConsentMessage"),
        continue: text("importDocumentConsentContinue"),
        cancel: text("cancel"),
      });
    } catch {
      return false;
    }
    if (!yes) return false;
    // Asked once per window even when storing the answer fails.
    consentGranted = true;
    const current = deps.getSettings();
    if (current) deps.setSettings({ ...current, document_import_consent_granted: true });
    try {
      const stored = await api.grantDocumentImportConsent();
      if (stored && typeof stored === "object") deps.setSettings(stored);
    } catch {
      // The window's own answer stands.
    }
    return true;
  };

  const convert = async (path: string) => {
    progressRun += 1;
    const run = progressRun;
    const latest = () => run === progressRun;
    const before = documentIdentity(actions.live());
    deps.setStage("importPreparingDocument");
    const timers = IMPORT_STAGE_TIMES.map(([ms, stage]) =>
      setTimeout(() => {
        if (latest()) deps.setStage(stage);
      }, ms),
    );
    try {
      let doc: DocumentSnapshot;
      try {
        doc = await api.importDocumentAsMarkdown(path, importRequestId());
      } catch (error) {
        if (!latest()) return;
        if (isSignInRequiredError(error)) await showLoginRequired();
        else core.showToast("importDocumentFailed");
        return;
      }
      if (!latest()) return;
      if (!sameIdentity(before, documentIdentity(actions.live()))) {
        core.showToast("importDocumentStale");
        return;
      }
      timers.forEach(clearTimeout);
      deps.setStage("importOpeningMarkdown");
      await preloadMathTypesetter(doc.html);
      if (!latest()) return;
      if (!sameIdentity(before, documentIdentity(actions.live()))) {
        core.showToast("importDocumentStale");
        return;
      }
      actions.replaceCurrentDocument({ ...doc, editor_validation_error: null }, true);
    } finally {
      timers.forEach(clearTimeout);
      if (latest()) deps.setStage(null);
    }
  };

  const importPickedDocument = async () => {
    if (!(await signedIn())) return;
    if (!(await consented())) return;
    if (!(await actions.confirmUnsavedAction())) return;
    let path: string | null;
    try {
      path = await api.pickImportFile();
    } catch {
      core.showToast("importDocumentFailed");
      return;
    }
    if (typeof path !== "string" || path === "") return;
    await convert(path);
  };

  const confirmDroppedImport = async (path: string) => {
    try {
      return await api.confirmDocumentImport({
        title: text("importDroppedDocumentTitle"),
        message: text("importDroppedDocumentMessage", { fileName: fileNameOfPath(path) }),
        continue: text("importDroppedDocumentContinue"),
        cancel: text("cancel"),
      });
    } catch {
      return false;
    }
  };

  // A drop with no Markdown in it: only the first importable file is converted.
  const importDroppedDocuments = async (paths: string[]) => {
    const importable = importablePaths(paths);
    if (importable.length === 0) return;
    const [first, ...rest] = importable;
    const go =
      (await confirmDroppedImport(first)) && (await signedIn()) && (await consented()) &&
      (await actions.confirmUnsavedAction());
    if (!go) {
      await api.revokeImportPaths(importable).catch(ignore);
      return;
    }
    if (rest.length > 0) {
      core.showToast("importMultipleUnsupported");
      await api.revokeImportPaths(rest).catch(ignore);
    }
    await convert(first);
  };

  return { importPickedDocument, importDroppedDocuments, convert };
}
