// The bar over the document when its file went missing or was changed by another program.
import { TriangleAlert } from "lucide-react";
import { useMessages } from "../../index/messages/catalogue";
import type { Conflict } from "../../index/document/windowCore";
import "./panels.css";

export interface ConflictBarProps {
  conflict: Exclude<Conflict, "none">;
  currentPath: string | null;
  onKeepEditing: () => void;
  onReload: () => void;
  onSaveAnother: () => void;
}

export function ConflictBar({ conflict, currentPath, onKeepEditing, onReload, onSaveAnother }: ConflictBarProps) {
  const { t } = useMessages();
  const key = conflict === "missing" ? "fileNotFound" : "documentChanged";
  return (
    <div className="conflict-bar" role="alert" data-conflict={conflict}>
      <TriangleAlert size={16} aria-hidden="true" />
      <span data-message={key}>{t(key)}</span>
      {currentPath && (
        <button type="button" data-message="reloadDisk" onClick={onReload}>
          {t("reloadDisk")}
        </button>
      )}
      <button type="button" data-message="keepEditing" onClick={onKeepEditing}>
        {t("keepEditing")}
      </button>
      <button type="button" data-message="saveAnother" onClick={onSaveAnother}>
        {t("saveAnother")}
      </button>
    </div>
  );
}
