// The window's side of the import flow: one flow per window; its stage is shown by the window's progress dialog.
import { useEffect, useMemo, useState, type MutableRefObject } from "react";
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
