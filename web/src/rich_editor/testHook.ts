// The test build's way to put the rich editor on a page before any view mounts it. Present only when the
// test driver's init script asked for it; the editor itself still loads lazily on the first mount.
import type { RichEditorAdapter, SelectionContext } from "./richEditorAdapter";

interface RichEditorTestHook {
  mount(value: string, options?: { highlightedCodeHtml?: string }): Promise<boolean>;
  // The host's rendered HTML of a document, as the rendered view shows it.
  render(value: string): Promise<string>;
  // The surface's rule check alone, with the time it took.
  check(value: string): Promise<{ eligible: boolean; reason: string | null; ms: number }>;
  adapter(): RichEditorAdapter | null;
  // One recompute of the search marks on the mounted document, and one search transaction drawn.
  aiBench(): Promise<typeof import("../AiAssistantPanel/benchHook")>;
  searchRecompute(query: string): Promise<{ ms: number; hits: number; drawMs: number; size: number }>;
  changes: string[];
  // Times from a key press to the frame after it, filled while `timing` is on.
  keyFrames: number[];
  timing: boolean;
  // Puts the formatting menus beside the mounted editor, fed by its selection.
  menus(): Promise<boolean>;
  // The document parsed as the rich editor parses it, shown in the framework's bare view (no plug-ins of ours),
  // styled as the editing surface is.
  bare(value: string): Promise<boolean>;
  // The mounted editor's view, for the typing profile's per-plug-in timings.
  view(): Promise<unknown>;
}

declare global {
  interface Window {
    __TOLV_E2E_RICH_EDITOR__?: boolean;
    __tolvRichEditor?: RichEditorTestHook;
  }
}

export function installRichEditorTestHook(): void {
  if (window.__TOLV_E2E_RICH_EDITOR__ !== true) return;
  let current: RichEditorAdapter | null = null;
  let onSelection: ((context: SelectionContext) => void) | null = null;
  const hook: RichEditorTestHook = {
    changes: [],
    keyFrames: [],
    timing: false,
    adapter: () => current,
    aiBench: () => import("../AiAssistantPanel/benchHook"),
    async searchRecompute(query) {
      const { searchDecorationSet, searchKey } = await import("./searchDecorations");
      const { editorViewOf } = await import("./viewRegistry");
      const view = editorViewOf(document.getElementById("tolv-rich-editor-test")!)!;
      const start = performance.now();
      const hits = searchDecorationSet(view.state.doc, query).find().length;
      const ms = performance.now() - start;
      const drawStart = performance.now();
      view.dispatch(view.state.tr.setMeta(searchKey, query));
      const drawMs = performance.now() - drawStart;
      view.dispatch(view.state.tr.setMeta(searchKey, ""));
      return { ms, hits, drawMs, size: view.state.doc.content.size };
    },
    async view() {
      const { editorViewOf } = await import("./viewRegistry");
      return editorViewOf(document.getElementById("tolv-rich-editor-test")!);
    },
    async bare(value) {
      await hook.mount(value);
      const { editorViewOf } = await import("./viewRegistry");
      const editor = document.getElementById("tolv-rich-editor-test")!;
      const doc = editorViewOf(editor)!.state.doc;
      // The editor stays alive off the page: the schema's drawing of some nodes reads its context.
      editor.removeAttribute("id");
      editor.remove();
      const root = document.createElement("div");
      root.id = "tolv-rich-editor-test";
      root.style.cssText = editor.style.cssText;
      root.className = "markdown-body document-content";
      document.body.append(root);
      const { mountBareEditor } = await import("./bareEditorBench");
      mountBareEditor(root, doc).focus();
      return true;
    },
    async menus() {
      const { mountTestMenus } = await import("../EditorScreen/menus/testMenus");
      onSelection = mountTestMenus(() => current);
      return true;
    },
    async check(value) {
      const { checkRichEditEligibility } = await import("./editRules");
      const start = performance.now();
      const result = checkRichEditEligibility(value);
      const ms = performance.now() - start;
      return { eligible: result.eligible, reason: result.eligible ? null : result.reason, ms };
    },
    async render(value) {
      const { documentsApi } = await import("../index/native/nativeApi");
      return (await documentsApi.renderMarkdown(value, null)).html;
    },
    async mount(value, options) {
      const { createRichEditorAdapter } = await import("./richEditorAdapter");
      if (current) await current.destroy();
      document.getElementById("tolv-rich-editor-test")?.remove();
      const root = document.createElement("div");
      root.id = "tolv-rich-editor-test";
      root.style.cssText = "position:fixed;inset:0;overflow:auto;background:#fff;color:#111;padding:16px;z-index:10";
      document.body.append(root);
      // The document style sheet does not reach this root (it is no `markdown-body`); the icon needs a size to be
      // seen at all, and a code block's tools sit in its corner as they do on the editing surface.
      const style = document.createElement("style");
      style.textContent =
        "#tolv-rich-editor-test .markdown-callout-icon{width:1em;height:1em;vertical-align:-0.15em;margin-right:.3em}" +
        "#tolv-rich-editor-test .tolv-lightweight-code-block{position:relative}";
      root.append(style);
      root.addEventListener("keydown", () => {
        if (!hook.timing) return;
        const start = performance.now();
        // The frame's callbacks run before it is painted; a message posted there arrives after the paint.
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => hook.keyFrames.push(performance.now() - start);
          channel.port2.postMessage(0);
        });
      });
      hook.changes = [];
      current = await createRichEditorAdapter({
        root, value, highlightedCodeHtml: options?.highlightedCodeHtml, onChange: (md) => hook.changes.push(md),
        onSelectionChange: (context) => onSelection?.(context),
      });
      current.focus();
      return true;
    },
  };
  window.__tolvRichEditor = hook;
}
