// Test-only: lets the real-engine tests mount the source editor and the source panel on the page by themselves.
// Loaded only when the test build's start-up script asked for it (see main.tsx); never part of a window's use.
import { StrictMode, useState } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { MarkdownSourceTextarea } from "./MarkdownSourceTextarea";
import { SourcePanel } from "./SourcePanel";
import { clampSourcePanelWidth, type PanelDocument, type SourcePanelDraft } from "./panel";
import { scrollSourceEditorsToLine, sourceEditorOf, sourceLineTop } from "./scrollToLine";

export interface E2eLog {
  changes: number;
  lastValue: string | null;
  commits: { source: string; dirty: boolean }[];
  drafts: (string | null)[];
  widths: number[];
  keys: string[];
}

interface EditorOptions {
  value: string;
  searchQuery?: string;
  issueLine?: number | null;
  scrollToLine?: number | null;
  readOnly?: boolean;
  panel?: PanelDocument;
  // Where on the page the editor goes (CSS pixels); the whole page by default.
  box?: { left: number; top: number; width: number; height: number };
}

let root: Root | null = null;
let container: HTMLElement | null = null;

function Editor({ options, log }: { options: EditorOptions; log: E2eLog }) {
  const [value, setValue] = useState(options.value);
  return (
    <div className="source-fallback-shell" style={{ height: "100%" }}>
      <MarkdownSourceTextarea
        className="source-fallback-editor"
        spellCheck={false}
        value={value}
        searchQuery={options.searchQuery ?? ""}
        issueLine={options.issueLine ?? null}
        scrollToLine={options.scrollToLine ?? null}
        readOnly={options.readOnly}
        onValueChange={(next) => {
          log.changes++;
          log.lastValue = next;
          setValue(next);
        }}
        onKeyDown={(e) => log.keys.push(e.key)}
      />
    </div>
  );
}

function Panel({ doc: initial, log }: { doc: PanelDocument; log: E2eLog }) {
  const [doc, setDoc] = useState(initial);
  const [width, setWidth] = useState(450);
  return (
    <div style={{ display: "flex", height: "100%" }}>
      <SourcePanel
        document={doc}
        width={width}
        onWidthChange={(w) => {
          const c = clampSourcePanelWidth(w);
          log.widths.push(c);
          setWidth(c);
        }}
        onDocumentChange={(d) => {
          log.commits.push({ source: d.source, dirty: d.dirty });
          setDoc(d);
        }}
        onDraftChange={(d: SourcePanelDraft | null) => log.drafts.push(d ? d.source : null)}
      />
      <div style={{ flex: 1 }} />
    </div>
  );
}

function mount(options: EditorOptions): E2eLog {
  unmount();
  const log: E2eLog = { changes: 0, lastValue: null, commits: [], drafts: [], widths: [], keys: [] };
  container = document.createElement("div");
  container.setAttribute("data-e2e-mount", "source-editor");
  Object.assign(container.style, { position: "fixed", inset: "0", zIndex: "50", background: "#fff" });
  if (options.box) {
    const { left, top, width, height } = options.box;
    Object.assign(container.style, { inset: "auto", left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px` });
  }
  document.body.appendChild(container);
  root = createRoot(container);
  const r = root;
  // Drawn before the call answers, so a test can measure and touch it at once.
  flushSync(() =>
    r.render(
      <StrictMode>
        {options.panel ? <Panel doc={options.panel} log={log} /> : <Editor options={options} log={log} />}
      </StrictMode>,
    ),
  );
  return log;
}

function unmount() {
  const r = root;
  if (r) flushSync(() => r.unmount());
  container?.remove();
  root = null;
  container = null;
}

// The whole text and selection of the source editor whose text area a selector names; its text area may hold only
// the lines around what is shown.
function whole(selector: string): { text: string; start: number; end: number } | null {
  const editor = sourceEditorOf(document.querySelector(selector));
  if (!editor) return null;
  return { text: editor.text, ...editor.selection() };
}

function select(selector: string, start: number, end = start): boolean {
  const editor = sourceEditorOf(document.querySelector(selector));
  editor?.textarea.focus();
  editor?.select(start, end);
  return editor !== undefined;
}

export function install(): void {
  Object.defineProperty(window, "__tolvSourceEditorE2e", {
    value: Object.freeze({ mount, unmount, scrollSourceEditorsToLine, lineTop: sourceLineTop, whole, select }),
    configurable: true,
  });
}
