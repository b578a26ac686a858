// The Markdown file-association row's description.
import type { MessageKey, MessageValues } from "../index/messages/catalogue";
import type { FileAssociationStatus } from "../index/native/records";

type Translate = (key: MessageKey, values?: MessageValues) => string;

// A message the status names comes first (not installed, a failed change, the platform's instructions); otherwise
// the row says whether Tolv or which other program opens Markdown files, and invites the choice while none does.
export function associationDescription(t: Translate, status: FileAssociationStatus | null): string {
  if (!status) return t("fileAssociationDescription");
  if (typeof status.message_key === "string" && status.message_key !== "") return t(status.message_key as MessageKey);
  if (status.associated === true) return t("fileAssociationCurrent");
  if (typeof status.handler === "string" && status.handler.trim() !== "")
    return t("fileAssociationOther", { handler: status.handler });
  return t("fileAssociationDescription");
}
