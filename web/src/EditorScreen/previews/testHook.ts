// The test build's way to run the preview finishing on whatever the page shows, before any surface does it
// itself. Present only when the test driver's init script asked for it; the module still loads lazily.
interface PreviewsTestHook {
  prepare(selector: string): Promise<boolean>;
  materialize(selector: string): Promise<boolean>;
  dispose(): void;
}

declare global {
  interface Window {
    __TOLV_E2E_PREVIEWS__?: boolean;
    __tolvPreviews?: PreviewsTestHook;
  }
}

export function installPreviewsTestHook(): void {
  if (window.__TOLV_E2E_PREVIEWS__ !== true) return;
  let disposers: (() => void)[] = [];
  window.__tolvPreviews = {
    async prepare(selector) {
      const el = document.querySelector<HTMLElement>(selector);
      if (!el) return false;
      const { preparePreviewArticle } = await import("./preparePreviewArticle");
      disposers.push(preparePreviewArticle(el));
      return true;
    },
    async materialize(selector) {
      const el = document.querySelector(selector) as (Element & { __tolvMaterializeDeferredContent?: () => Promise<void> }) | null;
      if (!el?.__tolvMaterializeDeferredContent) return false;
      await el.__tolvMaterializeDeferredContent();
      return true;
    },
    dispose() {
      for (const d of disposers) d();
      disposers = [];
    },
  };
}
