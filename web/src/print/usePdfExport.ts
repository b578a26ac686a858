// The document window's export and print runs: checks, save dialog, progress, title, and the lazy export module.
import { useCallback, useRef } from "react";
import { nativeApi } from "../index/native/nativeApi";
import type { AppSettings } from "../index/native/records";
import type { DocumentRecord } from "../index/document/documentRules";
import { documentBaseName, formatWindowTitle } from "../index/chrome/windowTitle";

export interface PdfExportStatus {
  titleKey: string;
  messageKey: string;
}

export interface PdfExportDeps {
  liveDocument: () => DocumentRecord | null;
  currentDocument: () => DocumentRecord | null;
  pdfExporting: boolean;
  settings: AppSettings | null;
  setNativePdfExportSupported: (value: boolean) => void;
  setPdfExporting: (value: boolean) => void;
  setPdfExportStatus: (value: PdfExportStatus | null) => void;
  showToast: (key: string) => void;
  t: (key: string) => string;
}

const LAST_EXTENSION = /\.[^./\\]+$/;

export function defaultPdfPath(doc: Pick<DocumentRecord, "path" | "title">): string {
  const source = doc.path || doc.title || "Untitled.md";
  const cut = Math.max(source.lastIndexOf("/"), source.lastIndexOf("\\"));
  const folder = source.slice(0, cut + 1);
  const stem = source.slice(cut + 1).replace(LAST_EXTENSION, "");
  return `${folder}${stem || "Untitled"}.pdf`;
}

export function usePdfExport(deps: PdfExportDeps) {
  const ref = useRef(deps);
  ref.current = deps;
  // Re-entry is refused at once, before the state round-trip shows the flag.
  const running = useRef(false);

  const run = useCallback(async (mode: "export" | "print") => {
    const d = ref.current;
    const settings = d.settings;
    if (!settings || d.pdfExporting || running.current) return;
    const doc = d.liveDocument();
    if (!doc) return;
    if (doc.editor_validation_error) {
      d.showToast(doc.editor_validation_error);
      return;
    }
    let path: string | null = null;
    if (mode === "export") {
      const supported = await nativeApi.supportsNativePdfExport().catch(() => false);
      d.setNativePdfExportSupported(supported);
      if (!supported) {
        d.showToast("pdfExportUnavailable");
        return;
      }
      const picked = await nativeApi.pickPdfSavePath(defaultPdfPath(doc)).catch(() => null);
      if (typeof picked !== "string") return;
      path = picked;
    }
    if (running.current) return;
    running.current = true;
    d.setPdfExporting(true);
    const appTitle = d.t("appTitle");
    await nativeApi.setWindowTitle(documentBaseName(doc, appTitle)).catch(() => undefined);
    const titleKey = mode === "export" ? "pdfPreparingTitle" : "printPreparingTitle";
    const failKey = mode === "export" ? "pdfExportFailed" : "printFailed";
    const report = ({ messageKey }: { messageKey: string }) => ref.current.setPdfExportStatus({ titleKey, messageKey });
    try {
      report({ messageKey: "pdfPreparingOutput" });
      const mod = await import("./pdfExport");
      const container = document.querySelector(".editor-document-surface");
      if (!container || !mod.canExportCurrentSurfacePdf(container, settings)) {
        d.showToast(failKey);
      } else if (mode === "export") {
        const target = path!;
        await mod.exportCurrentSurfacePdf(
          container,
          settings,
          () =>
            nativeApi.exportCurrentWebviewPdf(target, {
              paper: settings.print_paper,
              orientation: settings.print_orientation,
              margin: settings.print_margin,
            }),
          report,
          { readyMessageKey: "pdfSavingOutput", cleanupOnResolve: true, sourceText: doc.source },
        );
      } else {
        await mod.exportCurrentSurfacePdf(
          container,
          settings,
          () => mod.runPrintWithLifecycle(() => nativeApi.printCurrentWebview()),
          report,
          { readyMessageKey: "pdfOpeningPrintDialog", sourceText: doc.source },
        );
      }
    } catch {
      ref.current.showToast(failKey);
    } finally {
      const now = ref.current;
      await nativeApi.setWindowTitle(formatWindowTitle(now.currentDocument(), appTitle)).catch(() => undefined);
      running.current = false;
      now.setPdfExporting(false);
      now.setPdfExportStatus(null);
    }
  }, []);

  const exportPdf = useCallback(() => void run("export"), [run]);
  const printDocument = useCallback(() => void run("print"), [run]);
  return { exportPdf, printDocument };
}
