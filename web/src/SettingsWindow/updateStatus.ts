// The update section's status line.
import type { MessageKey, MessageValues } from "../index/messages/catalogue";
import type { UpdateStatus } from "../index/native/records";

type Translate = (key: MessageKey, values?: MessageValues) => string;

export const FALLBACK_VERSION = "0.5.2";

export function updateStatusText(
  t: Translate,
  status: UpdateStatus | null,
  channel: string,
  checking: boolean,
  checkFailed: boolean,
  installFailed: boolean,
): string {
  if (checking) return t("checkingUpdates");
  if (status) {
    if (status.state === "installed") return t("updateInstalled");
    if (typeof status.available_version === "string" && status.available_version !== "")
      return t("updateAvailable", { version: status.available_version });
  }
  // A failed manual check is said even before any status was read (this build has no update service).
  if (installFailed) return t("updateInstallFailed");
  if (checkFailed) return t("updateCheckFailed");
  if (status) return status.state === "error" ? t("channel", { channel }) : t("noUpdate");
  return t("channel", { channel });
}
