// The corner notice that an update is ready, with its install button and progress.
import { Download } from "lucide-react";
import { useMessages } from "../messages/catalogue";
import type { AppSettings } from "../native/records";
import { useUpdateStatus } from "./chromeHooks";
import { updateNoticeVisible, updateProgressPercent, type UpdateProgressView } from "./updateStatus";

export function UpdateProgress({ progress }: { progress: UpdateProgressView | null }) {
  const pct = updateProgressPercent(progress);
  return (
    <div
      className={"update-progress" + (pct === null ? " is-indeterminate" : "")}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={pct ?? undefined}
    >
      <span style={pct === null ? undefined : { width: pct + "%" }} />
    </div>
  );
}

export function UpdateNotice({ settings }: { settings: AppSettings }) {
  const { t } = useMessages();
  const { state, machine } = useUpdateStatus(settings.updates_auto_check);
  if (!updateNoticeVisible(state)) return null;
  const installed = state.status?.state === "installed";
  const text = state.installFailed
    ? t("updateInstallFailed")
    : state.installing
      ? t(state.progress?.phase === "installing" ? "updateInstallingRestart" : "updateDownloading")
      : t("updateAvailable", { version: state.status?.available_version ?? "" });
  return (
    <aside className="update-notice" role="status" aria-live="polite">
      <div className="update-notice-body">
        <div className="update-notice-title">{t(installed ? "updateInstalled" : "updateAvailableTitle")}</div>
        <div className="update-notice-message">{text}</div>
      </div>
      {!installed && (
        <button
          type="button"
          className="update-notice-action"
          disabled={state.installing}
          onClick={() => void machine.install()}
        >
          <Download size={14} aria-hidden="true" />
          {t(state.installing ? "installingUpdate" : "installUpdate")}
        </button>
      )}
      {state.installing && <UpdateProgress progress={state.progress} />}
    </aside>
  );
}
