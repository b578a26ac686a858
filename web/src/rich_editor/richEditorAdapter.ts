// The single object through which the editing surface drives the rich Markdown editor. Loaded lazily:
//   const { createRichEditorAdapter } = await import("../rich_editor/richEditorAdapter");
//   const adapter = await createRichEditorAdapter({ root: hostDiv, value: body, onChange });
// with `body` the source after splitFrontMatter, only when checkRichEditEligibility(body) allows it; the surface
// calls adapter.destroy() when it goes (also when creation finishes after it has gone).
import {
  Editor,
  defaultValueCtx,
  editorStateTimerCtx,
  editorViewCtx,
  parserCtx,
  ParserReady,
  remarkStringifyOptionsCtx,
  remarkCtx,
  rootCtx,
  schemaCtx,
  serializerCtx,
} from "@milkdown/kit/core";
import { createTimer, type Ctx, type MilkdownPlugin } from "@milkdown/kit/ctx";
import { clipboard } from "@milkdown/kit/plugin/clipboard";
import { cursor } from "@milkdown/kit/plugin/cursor";
import { history } from "@milkdown/kit/plugin/history";
import { commonmark, syncHeadingIdPlugin } from "@milkdown/kit/preset/commonmark";
import { headingIdSchema } from "./headingIds";
import { gfm } from "@milkdown/kit/preset/gfm";
import { Slice, type Node as ProseNode } from "@milkdown/kit/prose/model";
import { NodeSelection, Plugin, PluginKey, Selection, TextSelection, type EditorState } from "@milkdown/kit/prose/state";
import { CellSelection, TableMap } from "@milkdown/kit/prose/tables";
import type { EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import { documentSourceMetrics, recordDuration, recordEvent, recordMeasure, recordTimestamp } from "../index/performance";
import { constructHandlers, constructPlugins } from "./constructs";
import { calloutClipboardText, imageBlockDecoration, inlineHtmlDisplayPass } from "./constructs/decorations";
import { aiPreviewKey, aiPreviewPlugin, asAiPreview, type AiSuggestionPreview } from "./aiPreviewDecorations";
import { hasLooseList, postPass } from "./markdownPasses";
import { createBlockSerializer } from "./blockSerializer";
import { changedContent, changedSpan, createSourceParser, layoutAcross, layoutOf, noteLayout } from "./sourceParse";
import { reparse } from "./sourceReparse";
import { createSourceWriter } from "./sourceWriter";
import { createPlainWriter } from "./plainWriter";
import { deleteHandler, emptyContainerHandler, htmlHandler, linkHandler, literalTextHandler, looseListHandler } from "./markdownWriters";
import { defaultHandlers } from "mdast-util-to-markdown";
import { createSearchScheduler, searchKey, searchPlugin } from "./searchDecorations";
import { registerEditorView } from "./viewRegistry";
import {
  caretMarksPlugin, forgetCaretMarks, markCaret, placeCaretAt, typeKeys, typeKeysAt, type CaretMark, type TypedKey,
} from "./typedKeys";
import { formatSnippet } from "../EditorScreen/menus/formatSnippet";
import { createCommandRunner } from "./editingCommands";
import { installEditingKeys } from "./editingKeys";
import { codeBlockView, CODE_LANGUAGES } from "./codeBlockView";
import { codeHighlightKey, createCodeHighlighter } from "./codeHighlight";
import { mathTextHandler } from "./constructs/math";
import { mathInput, mathInputKey } from "./mathInput";
import { blockMathView, inlineMathView, materializeMath } from "./mathView";
import { createPreviewQueue } from "./previewQueue";
import { message } from "../index/messages/catalogue";
import { writeSystemClipboardText } from "../index/clipboard/clipboard";
import { clipboardFlavour, pasteSliceOf } from "./clipboardPaste";

export interface RichEditorAdapterOptions {
  root: HTMLElement;
  value: string;
  highlightedCodeHtml?: string;
  onChange: (markdown: string) => void;
  onSelectionChange?: (context: SelectionContext) => void;
}

export interface TableContext {
  inTable: true;
  cellSelection: boolean;
  rowSelection: boolean;
  columnSelection: boolean;
  tableSelection: boolean;
  rows: number;
  columns: number;
  selectedRows: number;
  selectedColumns: number;
}

export interface SelectionContext {
  from: number;
  to: number;
  empty: boolean;
  selectedMarkdown: string;
  beforeMarkdown: string;
  afterMarkdown: string;
  blockType: string;
  selectedNodeType: string | null;
  headingPath: string[];
  table: TableContext | null;
}

export interface EditorRange {
  from: number;
  to: number;
}

// The selection as it was when it was held, carried through every change since: a cut deletes what was selected at
// its key once the clipboard has it, wherever the selection has gone meanwhile.
export interface HeldSelection {
  // Deletes the held selection (the present one stays where it is); false when nothing of it is left.
  remove(): boolean;
  // Whether the editor's selection is still the held one, in a document unchanged since.
  current(): boolean;
  release(): void;
}

export type FormatName =
  | "bold" | "italic" | "link" | "heading" | "quote" | "bulletedList" | "numberedList" | "taskList" | "codeBlock";

export interface RichEditorAdapter {
  getMarkdown(): string;
  getMarkdownRange(range: EditorRange): string;
  getSelectedMarkdown(): string;
  getSelectionContext(): SelectionContext;
  runCommand(name: string, args?: unknown): boolean;
  insertMarkdown(markdown: string): void;
  replaceSelection(markdown: string): void;
  replaceRange(markdown: string, range: EditorRange): void;
  applyFormat(format: FormatName): void;
  hasPendingChanges(): boolean;
  // Reports an edit not reported yet now, instead of at the end of the period.
  flushPendingChanges(): void;
  holdSelection(): HeldSelection;
  setMarkdown(markdown: string): string;
  setSearchQuery(query: string): void;
  setCodeHighlightHtml(html: string): void;
  setAiPreview(preview: AiSuggestionPreview | null | unknown): void;
  materializeDeferredContent(): Promise<void>;
  setCursorFromPoint(x: number, y: number): SelectionContext;
  // Keys that came before the editor could take them: typed at the caret (the editor takes the focus), or at a
  // kept place (the caret and the focus stay).
  typeKeys(keys: TypedKey[], at?: CaretMark): boolean;
  placeCaretAt(x: number, y: number): boolean;
  markCaret(): CaretMark;
  forgetCaretMarks(marks: CaretMark[]): void;
  selectImageElement(element: Element): boolean;
  updateImageWidth(element: Element, width: number): boolean;
  focus(): void;
  destroy(): Promise<void>;
}

export type { AiSuggestionPreview };
export type { CaretMark, TypedKey } from "./typedKeys";

export const LARGE_DOCUMENT_CHARS = 180_000;
export const PERIOD_MS = 40;
export const LARGE_PERIOD_MS = 180;

const MIN_WIDTH = 64;
const MAX_WIDTH = 4096;
const LIST_BLANK = /^ {0,8}(?:[-*+]\s+(?:\[[ xX]\]\s*)?|\d+[.)]\s+)/;

function dropListBlankLines(text: string): string {
  const lines = text.split("\n");
  const out: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    if (lines[i].trim() === "" && out.length > 0 && LIST_BLANK.test(out[out.length - 1]) && LIST_BLANK.test(lines[i + 1] ?? "")) continue;
    out.push(lines[i]);
  }
  return out.join("\n");
}

function textBlockBounds(node: ProseNode, pos: number): { first: number; last: number } | null {
  let first = -1;
  let last = -1;
  node.descendants((child, p) => {
    if (child.isTextblock) {
      if (first < 0) first = pos + 1 + p + 1;
      last = pos + 1 + p + 1 + child.content.size;
      return false;
    }
    return true;
  });
  return first < 0 ? null : { first, last };
}

export async function createRichEditorAdapter(options: RichEditorAdapterOptions): Promise<RichEditorAdapter> {
  recordTimestamp("rich-editor-adapter-create-start");
  const { root, onChange, onSelectionChange } = options;
  const period = options.value.length > LARGE_DOCUMENT_CHARS ? LARGE_PERIOD_MS : PERIOD_MS;

  let lastReported = options.value;
  let pending = false;
  let lastSerialisation = 0;
  let firstEdit: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let frame: number | null = null;
  let destroyed = false;
  let ready = false;
  const metrics = () => documentSourceMetrics(lastReported);
  const previews = createPreviewQueue(root);
  const highlighter = createCodeHighlighter(options.highlightedCodeHtml ?? "");
  const textLabel = message("formatText");

  let editorRef: Editor | null = null;
  const view = (): EditorView => editorRef!.ctx.get(editorViewCtx);
  let plainWriter: ((doc: ProseNode) => string) | null = null;
  const writeWhole = (doc: ProseNode): string => {
    const ctx = editorRef!.ctx;
    plainWriter ??= createPlainWriter(ctx.get(schemaCtx), ctx.get(remarkCtx), ctx.get(serializerCtx));
    return plainWriter(doc);
  };
  const serialiseBlocks = createBlockSerializer(writeWhole);
  const serialise = (doc: ProseNode): string => postPass(serialiseBlocks(doc), !hasLooseList(doc));
  // The document itself is written over the source it was read from; pieces of it (ranges, cuts) are written anew.
  const sourceWriter = createSourceWriter((nodes, eol) => {
    const text = serialise(view().state.schema.topNodeType.create(null, nodes)).replace(/\n$/, "");
    return eol === "\n" ? text : text.replace(/\r?\n/g, eol);
  }, serialise, (markdown) => parse(markdown));
  const serialiseDocument = (doc: ProseNode): string => sourceWriter.write(doc);
  const parse = (markdown: string): ProseNode => editorRef!.ctx.get(parserCtx)(markdown);

  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const fire = () => {
    timer = null;
    if (destroyed) return;
    recordTimestamp("rich-editor-serialization-start");
    lastSerialisation = performance.now();
    try {
      const markdown = serialiseDocument(view().state.doc);
      pending = false;
      if (markdown !== lastReported) {
        lastReported = markdown;
        onChange(markdown);
        if (firstEdit !== null) {
          recordDuration("rich-editor-first-input-to-serialized", firstEdit, metrics);
          firstEdit = null;
        }
      }
    } catch {
      // Left pending: the next edit tries again.
    }
    recordTimestamp("rich-editor-serialization-end");
    recordMeasure("rich-editor-serialization", "rich-editor-serialization-start", "rich-editor-serialization-end", metrics);
  };

  const noteChange = () => {
    if (!pending && firstEdit === null) {
      firstEdit = performance.now();
      recordEvent("rich-editor-first-doc-change", metrics);
    }
    pending = true;
    if (timer !== null) return;
    timer = setTimeout(fire, Math.max(0, period - (performance.now() - lastSerialisation)));
  };

  const scheduleDisplayPass = () => {
    if (frame !== null) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      if (!destroyed) inlineHtmlDisplayPass(root);
    });
  };

  const selectionContext = (withMarkdown: boolean): SelectionContext => {
    const state = view().state;
    const { from, to } = effectiveRange(state);
    const $from = state.doc.resolve(from);
    const sel = state.selection;
    return {
      from,
      to,
      empty: from >= to,
      selectedMarkdown: withMarkdown ? markdownRange(state, from, to) : "",
      beforeMarkdown: withMarkdown ? markdownRange(state, 0, from) : "",
      afterMarkdown: withMarkdown ? markdownRange(state, to, state.doc.content.size) : "",
      blockType: $from.parent.type.name,
      selectedNodeType: sel instanceof NodeSelection ? sel.node.type.name : null,
      headingPath: [],
      table: tableContext(state),
    };
  };

  // After every transaction: change reports and the selection listener. (The framework's listener service is not
  // used: it serialises the whole document once at creation and deep-compares it after edits, for nothing here.)
  const changeHook = $prose(
    () =>
      new Plugin({
        key: new PluginKey("tolv-change-report"),
        view: () => ({
          update: (v, prev) => {
            if (!ready || destroyed) return;
            if (prev.doc !== v.state.doc) {
              previews.refresh();
              noteChange();
              scheduleDisplayPass();
            }
            if (onSelectionChange && (!prev.selection.eq(v.state.selection) || prev.doc !== v.state.doc)) {
              try {
                onSelectionChange(selectionContext(false));
              } catch {
                // a listener's fault is not the editor's
              }
            }
          },
        }),
      }),
  );

  // Every parse (pastes too) gets the pre-pass and notes where its blocks came from; the editor's state waits for
  // this parser, so the document it opens with is read by it.
  const sourceParserReady = createTimer("tolv-source-parser");
  const sourceParser: MilkdownPlugin = (ctx: Ctx) => {
    ctx.record(sourceParserReady);
    ctx.update(editorStateTimerCtx, (timers) => [...timers, sourceParserReady]);
    return async () => {
      await ctx.wait(ParserReady);
      ctx.set(parserCtx, createSourceParser(ctx.get(schemaCtx), ctx.get(remarkCtx)));
      ctx.done(sourceParserReady);
    };
  };

  // Held selections follow every transaction, the editor's own and the ones that load a new text.
  const held = new Set<{ selection: Selection; doc: ProseNode }>();
  const heldSelections = $prose(
    () =>
      new Plugin({
        key: new PluginKey("tolv-held-selections"),
        state: {
          init: () => null,
          apply: (tr) => {
            if (tr.docChanged) for (const h of held) h.selection = h.selection.map(tr.doc, tr.mapping);
            return null;
          },
        },
      }),
  );

  const searchDecorations = $prose(() => searchPlugin());
  const caretMarks = $prose(() => caretMarksPlugin());
  const aiPreviewDecorations = $prose((ctx) => aiPreviewPlugin(() => ctx.get(parserCtx)));
  const search = createSearchScheduler(
    () => lastReported.length,
    (query) => {
      if (!destroyed) view().dispatch(view().state.tr.setMeta(searchKey, query));
    },
  );

  const editor = Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, root);
      ctx.set(defaultValueCtx, options.value);
      ctx.update(remarkStringifyOptionsCtx, (prev) => ({
        ...prev,
        handlers: {
          ...prev.handlers,
          text: literalTextHandler(mathTextHandler(prev.handlers?.text ?? defaultHandlers.text)),
          link: linkHandler(prev.handlers?.link ?? defaultHandlers.link),
          html: htmlHandler(prev.handlers?.html ?? defaultHandlers.html),
          delete: deleteHandler,
          blockquote: emptyContainerHandler(prev.handlers?.blockquote ?? defaultHandlers.blockquote),
          listItem: emptyContainerHandler(prev.handlers?.listItem ?? defaultHandlers.listItem),
          list: looseListHandler(prev.handlers?.list ?? defaultHandlers.list),
          ...constructHandlers,
        },
      }));
    })
    .use([imageBlockDecoration, highlighter.plugin, calloutClipboardText, mathInput, changeHook, heldSelections,
      searchDecorations, aiPreviewDecorations, caretMarks].flat())
    // Without the heading-id sync: it walks the whole document after every change, and nothing here uses the ids.
    .use(commonmark.filter((plugin) => plugin !== syncHeadingIdPlugin))
    .use(headingIdSchema)
    .use(constructPlugins.flat())
    .use([inlineMathView, blockMathView])
    .use(gfm)
    .use(
      codeBlockView({
        languages: CODE_LANGUAGES,
        copyLabel: message("copy"),
        textLabel,
        renderLanguage: (language) => (language.toLowerCase() === "text" ? textLabel : language),
        renderPreview: previews.renderPreview,
        writeClipboardFallback: writeSystemClipboardText,
      }),
    )
    .use(history)
    .use(clipboardFlavour)
    .use(clipboard)
    .use(cursor)
    .use(sourceParser);
  editorRef = editor;

  recordTimestamp("rich-editor-create-start");
  await editor.create();
  recordTimestamp("rich-editor-create-end");
  recordMeasure("rich-editor-create", "rich-editor-create-start", "rich-editor-create-end", metrics);
  inlineHtmlDisplayPass(root);
  registerEditorView(root, view(), () => serialiseDocument(view().state.doc));
  sourceWriter.setLayout(layoutOf(view().state.doc));
  ready = true;
  const runCommand = createCommandRunner({ ctx: editor.ctx, view, insertMarkdown: (md) => insertLikePaste(md) });
  const removeKeys = installEditingKeys({ root, view, flush });

  function effectiveRange(state: EditorState): EditorRange {
    const sel = state.selection;
    if (sel instanceof CellSelection) {
      let count = 0;
      let range: EditorRange | null = null;
      sel.forEachCell((cell, pos) => {
        count++;
        const b = textBlockBounds(cell, pos);
        range = b ? { from: b.first, to: b.last } : { from: pos + 1, to: pos + cell.nodeSize - 1 };
      });
      return count === 1 && range ? range : { from: sel.from, to: sel.to };
    }
    if (sel.empty) return { from: sel.from, to: sel.to };
    const $from = sel.$from;
    const $to = sel.$to;
    const itemDepth = ($p: typeof $from) => {
      for (let d = $p.depth; d > 0; d--) if ($p.node(d).type.name === "list_item") return d;
      return -1;
    };
    const df = itemDepth($from);
    const dt = itemDepth($to);
    if (df > 0 && dt > 0) {
      const fromItemStart = $from.before(df);
      const toItemEnd = $to.after(dt);
      const sameList = $from.node(df - 1) === $to.node(dt - 1) && df === dt;
      if (sameList) {
        const fb = textBlockBounds($from.node(df), fromItemStart);
        const tb = textBlockBounds($to.node(dt), $to.before(dt));
        if (fb && tb && sel.from <= fb.first && sel.to >= tb.last) return { from: fromItemStart, to: toItemEnd };
      }
      // The deepest item holding both ends, when all its text is covered.
      for (let d = Math.min(df, dt); d > 0; d--) {
        if ($from.node(d) !== $to.node(d)) continue;
        if ($from.node(d).type.name !== "list_item") continue;
        const b = textBlockBounds($from.node(d), $from.before(d));
        if (b && sel.from <= b.first && sel.to >= b.last) return { from: $from.before(d), to: $from.after(d) };
        break;
      }
    }
    return { from: sel.from, to: sel.to };
  }

  function tableContext(state: EditorState): TableContext | null {
    const sel = state.selection;
    const inTableAt = ($p: typeof sel.$from) => {
      for (let d = $p.depth; d > 0; d--) {
        const name = $p.node(d).type.name;
        if (name === "table") return d;
      }
      return -1;
    };
    const d = Math.max(inTableAt(sel.$head), inTableAt(sel.$from), inTableAt(sel.$to));
    if (d < 0) return null;
    const cellSelection = sel instanceof CellSelection;
    try {
      const $at = inTableAt(sel.$head) > 0 ? sel.$head : inTableAt(sel.$from) > 0 ? sel.$from : sel.$to;
      const td = inTableAt($at);
      const table = $at.node(td);
      const map = TableMap.get(table);
      let selectedRows = 1;
      let selectedColumns = 1;
      let rowSelection = false;
      let columnSelection = false;
      if (cellSelection) {
        const start = $at.start(td);
        const rect = map.rectBetween(sel.$anchorCell.pos - start, sel.$headCell.pos - start);
        selectedRows = Math.max(1, rect.bottom - rect.top);
        selectedColumns = Math.max(1, rect.right - rect.left);
        rowSelection = sel.isRowSelection();
        columnSelection = sel.isColSelection();
      }
      return {
        inTable: true, cellSelection, rowSelection, columnSelection, tableSelection: rowSelection && columnSelection,
        rows: map.height, columns: map.width, selectedRows, selectedColumns,
      };
    } catch {
      return {
        inTable: true, cellSelection, rowSelection: false, columnSelection: false, tableSelection: false,
        rows: 0, columns: 0, selectedRows: 1, selectedColumns: 1,
      };
    }
  }

  function markdownRange(state: EditorState, from: number, to: number): string {
    if (from >= to) return "";
    const doc = state.doc;
    const $from = doc.resolve(from);
    const $to = doc.resolve(to);
    if ($from.sameParent($to) && $from.parent.isTextblock) {
      let framed = false;
      for (let d = $from.depth - 1; d > 0; d--) {
        const name = $from.node(d).type.name;
        if (name === "blockquote" || name === "table_cell" || name === "table_header") framed = true;
      }
      if (framed) {
        const paragraph = state.schema.nodes.paragraph;
        try {
          const lone = state.schema.topNodeType.create(null, paragraph.create(null, $from.parent.content.cut($from.parentOffset, $to.parentOffset)));
          return postPass(serialise(lone).replace(/\n$/, ""));
        } catch {
          return doc.textBetween(from, to, "\n");
        }
      }
    }
    try {
      const cut = doc.cut(from, to);
      const text = serialise(cut);
      const wholeItems = $from.nodeAfter?.type.name === "list_item" && $to.nodeBefore?.type.name === "list_item";
      return wholeItems ? postPass(dropListBlankLines(text.replace(/\n$/, ""))) : text;
    } catch {
      return "";
    }
  }

  function flush() {
    stopTimer();
    try {
      const markdown = serialiseDocument(view().state.doc);
      lastReported = markdown;
      pending = false;
      lastSerialisation = performance.now();
      onChange(markdown);
    } catch {
      // kept pending
    }
  }

  function replaceWith(markdown: string, from: number, to: number, open: boolean, select = false) {
    const v = view();
    const parsed = parse(markdown);
    const max = Slice.maxOpen(parsed.content);
    // Markdown that starts on a new line, or ends with a blank line, keeps its blocks apart from the text there
    // (an image inserted mid-paragraph splits it); a serialised "text\n" still joins.
    const apart = (re: RegExp) => !open || re.test(markdown);
    const slice = new Slice(parsed.content, apart(/^[ \t]*\n/) ? 0 : max.openStart, apart(/\n[ \t]*\n[ \t]*$/) ? 0 : max.openEnd);
    let tr = v.state.tr.replaceRange(from, to, slice);
    if (select) {
      const end = tr.mapping.map(to, 1);
      const start = tr.mapping.map(from, -1);
      tr = tr.setSelection(TextSelection.between(tr.doc.resolve(start), tr.doc.resolve(end)));
    }
    v.dispatch(tr.scrollIntoView());
  }

  // As a paste does: one paragraph joins the text at the cursor; blocks go in with the selection's open depths,
  // as the framework's own insert does.
  function insertLikePaste(markdown: string) {
    const v = view();
    v.dispatch(v.state.tr.replaceSelection(pasteSliceOf(parse(markdown), v.state.selection)).scrollIntoView());
  }

  function findImage(element: Element): number | null {
    const v = view();
    let before: number;
    let after: number;
    try {
      before = v.posAtDOM(element, 0);
      after = v.posAtDOM(element, element.childNodes.length);
    } catch {
      return null;
    }
    const size = v.state.doc.content.size;
    for (const p of [before, after]) {
      for (const q of [p, p - 1, p + 1]) {
        if (q < 0 || q > size) continue;
        if (v.state.doc.nodeAt(q)?.type.name === "image") return q;
      }
    }
    return null;
  }

  const adapter: RichEditorAdapter = {
    getMarkdown: () => serialiseDocument(view().state.doc),
    getMarkdownRange: (range) => markdownRange(view().state, range.from, range.to),
    getSelectedMarkdown: () => {
      const s = view().state.selection;
      return markdownRange(view().state, s.from, s.to);
    },
    getSelectionContext: () => selectionContext(true),
    runCommand: (name, args) => runCommand(name, args),
    insertMarkdown: (markdown) => {
      insertLikePaste(markdown);
      flush();
    },
    replaceSelection: (markdown) => {
      const s = view().state.selection;
      if (s.empty) insertLikePaste(markdown);
      else replaceWith(markdown, s.from, s.to, true);
      flush();
    },
    replaceRange: (markdown, range) => {
      replaceWith(markdown, range.from, range.to, true);
      flush();
    },
    applyFormat: (format) => {
      const s = view().state.selection;
      const text = s.empty ? "" : markdownRange(view().state, s.from, s.to);
      // The serialised range ends in a newline that belongs to no line of it.
      replaceWith(formatSnippet(format, text.replace(/\n+$/, "")).text, s.from, s.to, true, true);
      flush();
    },
    hasPendingChanges: () => pending,
    flushPendingChanges: () => {
      if (!pending || destroyed) return;
      stopTimer();
      fire();
    },
    holdSelection: () => {
      const entry = { selection: view().state.selection, doc: view().state.doc };
      held.add(entry);
      return {
        remove: () => {
          const v = view();
          const { from, to } = entry.selection;
          if (destroyed || from >= to) return false;
          const present = v.state.selection;
          const tr = v.state.tr.setSelection(entry.selection).deleteSelection();
          v.dispatch(tr.setSelection(present.map(tr.doc, tr.mapping)).scrollIntoView());
          flush();
          return true;
        },
        current: () => !destroyed && view().state.doc === entry.doc && view().state.selection.eq(entry.selection),
        release: () => void held.delete(entry),
      };
    },
    setMarkdown: (markdown) => {
      const v = view();
      const current = serialiseDocument(v.state.doc);
      if (markdown === current) {
        stopTimer();
        lastReported = current;
        pending = false;
        lastSerialisation = performance.now();
        return current;
      }
      const hadFocus = v.hasFocus();
      const old = v.state.selection;
      const started = performance.now();
      const { doc, read } = reparse(v.state.doc, markdown, parse);
      recordDuration("rich-editor-read-again", started, () => ({ characters: markdown.length, read }));
      // Only the blocks that differ are replaced, so the caret and the blocks around it stay as they were.
      const span = changedSpan(v.state.doc, doc);
      let tr = v.state.tr.replaceWith(span.from, span.to, changedContent(v.state.doc, doc, span));
      // A selection outside the replaced blocks is mapped across them; one inside keeps its place by number.
      if (old.from > span.from && old.to < span.to) {
        const size = tr.doc.content.size;
        const clamp = (p: number) => Math.max(0, Math.min(p, size));
        let selection: Selection;
        if (old instanceof NodeSelection && tr.doc.nodeAt(clamp(old.from))?.type.spec.selectable !== false && tr.doc.nodeAt(clamp(old.from))) {
          selection = NodeSelection.create(tr.doc, clamp(old.from));
        } else if (!old.empty) {
          selection = TextSelection.between(tr.doc.resolve(clamp(old.anchor)), tr.doc.resolve(clamp(old.head)), -1);
        } else {
          selection = Selection.near(tr.doc.resolve(clamp(old.from)));
        }
        tr = tr.setSelection(selection);
      }
      // A loaded document is not typing: text such as an escaped `\$x$` stays text.
      tr = tr.setMeta(mathInputKey, true);
      v.dispatch(tr);
      if (hadFocus) v.focus();
      const layout = layoutAcross(layoutOf(doc), doc, v.state.doc);
      noteLayout(v.state.doc, layout);
      sourceWriter.setLayout(layout);
      const normalised = serialiseDocument(v.state.doc);
      lastReported = normalised;
      pending = false;
      lastSerialisation = performance.now();
      return normalised;
    },
    setSearchQuery: (query) => search.schedule(query),
    setCodeHighlightHtml: (html) => {
      if (highlighter.setHighlightedHtml(html)) view().dispatch(view().state.tr.setMeta(codeHighlightKey, true));
    },
    setAiPreview: (preview) => {
      const v = view();
      v.dispatch(v.state.tr.setMeta(aiPreviewKey, asAiPreview(preview)));
    },
    materializeDeferredContent: async () => {
      await Promise.all([previews.materializeAll(), materializeMath(root)]);
    },
    setCursorFromPoint: (x, y) => {
      const v = view();
      const found = v.posAtCoords({ left: x, top: y });
      const pos = found ? found.pos : v.state.doc.content.size;
      v.dispatch(v.state.tr.setSelection(Selection.near(v.state.doc.resolve(pos))));
      v.focus();
      return selectionContext(false);
    },
    typeKeys: (keys, at) => (at ? typeKeysAt(view(), at, keys) : typeKeys(view(), keys)),
    placeCaretAt: (x, y) => placeCaretAt(view(), x, y),
    markCaret: () => markCaret(view()),
    forgetCaretMarks: (marks) => forgetCaretMarks(view(), marks),
    selectImageElement: (element) => {
      const pos = findImage(element);
      if (pos === null) return false;
      const v = view();
      v.dispatch(v.state.tr.setSelection(NodeSelection.create(v.state.doc, pos)));
      return true;
    },
    updateImageWidth: (element, width) => {
      const pos = findImage(element);
      if (pos === null) return false;
      const v = view();
      const w = Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, Math.round(width)));
      const node = v.state.doc.nodeAt(pos)!;
      const tr = v.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, width: w }, node.marks);
      v.dispatch(tr.setSelection(NodeSelection.create(tr.doc, pos)));
      flush();
      return true;
    },
    focus: () => view().focus(),
    destroy: async () => {
      destroyed = true;
      removeKeys();
      previews.dispose();
      stopTimer();
      search.destroy();
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      registerEditorView(root, null);
      await editor.destroy();
    },
  };

  recordTimestamp("rich-editor-adapter-create-end");
  recordMeasure("rich-editor-adapter-create", "rich-editor-adapter-create-start", "rich-editor-adapter-create-end", metrics);
  return adapter;
}
