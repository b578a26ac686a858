// The formula's node view: the typeset formula, and a text area for its TeX while it is being edited.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorView, NodeView } from "@milkdown/kit/prose/view";
import { $view } from "@milkdown/kit/utils";
import { blockMathSchema, inlineMathSchema, nodeMarkdown } from "./constructs/math";
import { mathMarkdown } from "./constructs/mathScan";
import { hydration } from "./hydration";

const SELECTED = "ProseMirror-selectednode";
export const MATH_EDIT_EVENT = "tolv-math-edit";

export function mathRenderKey(display: boolean, source: string): string {
  return String(display) + "\u0000" + source;
}

// Typesets `source` into `target` unless it already shows `key`; `current` says whether the result still counts.
async function typeset(target: HTMLElement, key: string, display: boolean, source: string, markdown: string, current: () => boolean) {
  target.className = "rich-math-render-target";
  target.hidden = false;
  target.textContent = markdown;
  target.setAttribute("data-tolv-math-render-key", key);
  try {
    const html = await hydration.renderMathToString(source, display);
    if (!current()) return;
    hydration.applyRenderedMath(target, html, display);
  } catch {
    if (!current()) return;
    target.classList.add("tolv-math-error");
    target.textContent = markdown;
  }
}

class MathView implements NodeView {
  dom: HTMLElement;
  private target: HTMLElement;
  private editor: HTMLTextAreaElement;
  private editing = false;
  private selected = false;
  private key = "";
  private readonly display: boolean;

  constructor(
    private node: ProseNode,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    this.display = node.type.name === "blockMath";
    this.dom = document.createElement(this.display ? "div" : "span");
    this.target = document.createElement("span");
    this.target.className = "rich-math-render-target";
    this.editor = document.createElement("textarea");
    this.editor.className = "rich-math-source-editor";
    this.editor.spellcheck = false;
    this.editor.rows = this.display ? 3 : 1;
    this.editor.setAttribute("aria-label", "TeX");
    this.editor.hidden = true;
    this.dom.append(this.target, this.editor);
    this.dom.addEventListener("dblclick", this.onDoubleClick);
    this.dom.addEventListener(MATH_EDIT_EVENT, this.onEditEvent);
    this.editor.addEventListener("keydown", this.onKey);
    this.editor.addEventListener("blur", this.onBlur);
    this.editor.addEventListener("mousedown", stop);
    this.editor.addEventListener("pointerdown", stop);
    this.sync();
    this.render();
  }

  private sync() {
    const kind = this.display ? "block" : "inline";
    const { classList } = this.dom;
    classList.add("rich-math-node", `rich-math-${kind}`);
    classList.toggle("is-editing", this.editing);
    classList.toggle(SELECTED, this.selected && !this.editing);
    this.dom.setAttribute("data-tolv-math-node", kind);
    this.dom.setAttribute("data-tolv-math-source", this.node.attrs.source as string);
    this.dom.setAttribute("data-tolv-math-delimiter", this.node.attrs.delimiter as string);
    this.dom.setAttribute("data-tolv-math-format", this.node.attrs.format as string);
  }

  private render() {
    const source = this.node.attrs.source as string;
    const key = mathRenderKey(this.display, source);
    if (this.target.getAttribute("data-tolv-math-render-key") === key && this.target.classList.contains("tolv-math-rendered")) return;
    this.key = key;
    this.dom.setAttribute("data-tolv-math-rendering", "true");
    const current = () => this.key === key && this.dom.isConnected;
    void typeset(this.target, key, this.display, source, nodeMarkdown(this.node), current).finally(() => {
      if (this.key === key) this.dom.removeAttribute("data-tolv-math-rendering");
    });
  }

  private onDoubleClick = (event: Event) => {
    event.preventDefault();
    this.enter();
  };

  private onEditEvent = () => this.enter();

  enter() {
    if (!this.view.editable || this.editing) return;
    this.editing = true;
    this.editor.value = this.node.attrs.source as string;
    this.editor.hidden = false;
    this.target.hidden = true;
    this.sync();
    this.editor.focus();
    this.editor.select();
  }

  private leave(save: boolean) {
    if (!this.editing) return;
    this.editing = false;
    const text = this.editor.value;
    this.editor.hidden = true;
    this.target.hidden = false;
    this.sync();
    const pos = this.getPos();
    if (save && text !== this.node.attrs.source && pos !== undefined) {
      this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, source: text }));
    }
    this.render();
  }

  private onKey = (event: KeyboardEvent) => {
    event.stopPropagation();
    if (event.key === "Escape") {
      event.preventDefault();
      this.leave(false);
      this.view.focus();
    } else if (event.key === "Enter" && !event.isComposing) {
      const commit = !this.display || event.ctrlKey || event.metaKey;
      if (!commit) return;
      event.preventDefault();
      this.leave(true);
      this.view.focus();
    }
  };

  private onBlur = () => this.leave(true);

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.sync();
    if (!this.editing) this.render();
    return true;
  }

  selectNode() {
    this.selected = true;
    this.sync();
  }

  deselectNode() {
    this.selected = false;
    this.sync();
  }

  stopEvent(event: Event): boolean {
    return event.type === "dblclick" || this.editor.contains(event.target as Node);
  }

  // The view draws everything itself; no change inside it is the document's.
  ignoreMutation(): boolean {
    return true;
  }

  destroy() {
    this.key = "";
    this.dom.removeEventListener("dblclick", this.onDoubleClick);
    this.dom.removeEventListener(MATH_EDIT_EVENT, this.onEditEvent);
    this.editor.removeEventListener("keydown", this.onKey);
    this.editor.removeEventListener("blur", this.onBlur);
  }
}

function stop(event: Event) {
  event.stopPropagation();
}

export const inlineMathView = $view(inlineMathSchema.node, () => (node, view, getPos) => new MathView(node, view, getPos));
export const blockMathView = $view(blockMathSchema.node, () => (node, view, getPos) => new MathView(node, view, getPos));

// Every formula under `root` typeset (and any open source editor closed, keeping its text), for PDF export and print.
export async function materializeMath(root: HTMLElement): Promise<void> {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && root.contains(focused) && focused.closest(".rich-math-node")) {
    focused.blur();
    await Promise.resolve();
  }
  const jobs: Promise<void>[] = [];
  root.querySelectorAll<HTMLElement>(".rich-math-node").forEach((node) => {
    const editor = node.querySelector<HTMLTextAreaElement>(".rich-math-source-editor");
    const target = node.querySelector<HTMLElement>(".rich-math-render-target");
    if (!target) return;
    if (editor && !editor.hidden) {
      node.setAttribute("data-tolv-math-source", editor.value);
      editor.blur();
    }
    node.classList.remove("is-editing");
    if (editor) editor.hidden = true;
    target.hidden = false;
    const display = node.getAttribute("data-tolv-math-node") === "block";
    const source = node.getAttribute("data-tolv-math-source") ?? target.textContent ?? "";
    const key = mathRenderKey(display, source);
    if (target.getAttribute("data-tolv-math-render-key") === key && target.classList.contains("tolv-math-rendered")) return;
    const delimiter = node.getAttribute("data-tolv-math-delimiter") ?? (display ? "bracket" : "dollar");
    const format = node.getAttribute("data-tolv-math-format") ?? (display ? "block" : "inline");
    const markdown = mathMarkdown(display, source, delimiter, format);
    const current = () => node.isConnected && target.getAttribute("data-tolv-math-render-key") === key;
    jobs.push(typeset(target, key, display, source, markdown, current));
  });
  await Promise.all(jobs);
}
