// The window's side of the import flow: one flow per window, its progress shown in a small modal status box.
import { useEffect, useMemo, useState, type MutableRefObject } from "react";
import { useMessages } from "../messages/catalogue";
import type { AppSettings } from "../native/records";
import type { DocumentActions } from "./documentActions";
import { createDocumentImport, type ImportStage } from "./documentImport";
import type { WindowCore } from "./windowCore";

export function useDocumentImport(
  core: WindowCore,
  actions: DocumentActions,
  settingsRef: MutableRefObject<AppSettings | null>,
  setSettings: (settings: AppSettings) => void,
) {
  const [importStage, setImportStage] = useState<ImportStage | null>(null);
  const documentImport = useMemo(
    () =>
      createDocumentImport({
        core,
        actions,
        getSettings: () => settingsRef.current,
        setSettings: (next) => {
          settingsRef.current = next;
          setSettings(next);
        },
        setStage: setImportStage,
      }),
    [core, actions],
  );
  useEffect(() => {
    actions.setDropImporter(documentImport.importDroppedDocuments);
    return () => actions.setDropImporter(null);
  }, [actions, documentImport]);
  return { documentImport, importStage };
}

export function ImportProgress({ stage }: { stage: ImportStage }) {
  const { t } = useMessages();
  return (
    <div className="import-progress-backdrop" data-import-progress="true">
      <div className="import-progress" role="dialog" aria-modal="true" aria-busy="true" aria-label={t("importDocument")}>
        <span className="import-progress-spinner" aria-hidden="true" />
        <span data-import-stage={stage} role="status">
          {t(stage)}
        </span>
      </div>
    </div>
  );
}
