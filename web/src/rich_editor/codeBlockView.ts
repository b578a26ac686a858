// The program's own light code-block view: a tool bar (language picker, copy), the editable code, and a preview
// panel for `math` and `mermaid` blocks.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorView, NodeView } from "@milkdown/kit/prose/view";
import { $view } from "@milkdown/kit/utils";
import { codeBlockSchema } from "@milkdown/kit/preset/commonmark";
import { onRemoteImagesChange } from "../EditorScreen/images/remoteImageGate";
import type { ApplyPreview } from "./previewQueue";

export const CODE_LANGUAGES = [
  "text", "JavaScript", "TypeScript", "JSX", "TSX", "HTML", "CSS", "JSON", "Markdown", "Python", "Rust", "YAML", "SQL", "XML",
] as const;

export interface CodeBlockViewConfig {
  languages: readonly string[];
  copyLabel: string;
  textLabel: string;
  renderLanguage(language: string): string;
  renderPreview(language: string, code: string, apply: ApplyPreview): void;
  // Where the page's clipboard refuses, the host's; a refusal of both is ignored.
  writeClipboardFallback?(text: string): Promise<unknown>;
}

export function languageLabel(config: CodeBlockViewConfig, language: string): string {
  return language === "" ? config.textLabel : config.renderLanguage(language);
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  if (className) el.className = className;
  return el;
}

class CodeBlockView implements NodeView {
  dom: HTMLElement;
  contentDOM: HTMLElement;
  private tools: HTMLElement;
  private languageButton: HTMLButtonElement;
  private copyButton: HTMLButtonElement;
  private preview: HTMLElement;
  private picker: HTMLElement | null = null;
  private previewKey: string | null = null;
  private stopListening: () => void;

  constructor(
    private node: ProseNode,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
    private readonly config: CodeBlockViewConfig,
  ) {
    this.dom = element("div", "rich-code-block tolv-lightweight-code-block");
    this.tools = element("div", "tools");
    this.tools.contentEditable = "false";
    const group = element("div", "tools-button-group");
    this.languageButton = element("button", "language-button");
    this.languageButton.type = "button";
    this.copyButton = element("button", "copy-button");
    this.copyButton.type = "button";
    this.copyButton.textContent = config.copyLabel;
    this.copyButton.setAttribute("aria-label", config.copyLabel);
    group.append(this.languageButton, this.copyButton);
    this.tools.append(group);
    // The class on `pre` as well, as the host writes it: the document's token colours are scoped to it.
    const pre = element("pre", "syntax-highlighting");
    this.contentDOM = element("code", "syntax-highlighting");
    this.contentDOM.setAttribute("data-tolv-code-content", "true");
    pre.append(this.contentDOM);
    const panel = element("div", "preview-panel");
    panel.contentEditable = "false";
    this.preview = element("div", "preview");
    panel.append(this.preview);
    this.dom.append(this.tools, pre, panel);
    this.languageButton.addEventListener("click", this.togglePicker);
    this.copyButton.addEventListener("click", this.copy);
    // A diagram drawn while remote images were allowed may hold their addresses (its image shapes, its style).
    this.stopListening = onRemoteImagesChange(this.redrawDiagram);
    this.refresh();
  }

  private get language(): string {
    return (this.node.attrs.language as string) ?? "";
  }

  private refresh() {
    this.languageButton.textContent = languageLabel(this.config, this.language);
    const key = this.language + "\u0000" + this.node.textContent;
    if (key === this.previewKey) return;
    this.previewKey = key;
    this.preview.replaceChildren();
    this.config.renderPreview(this.language, this.node.textContent, this.apply);
  }

  private redrawDiagram = () => {
    if (this.language.trim().toLowerCase() !== "mermaid") return;
    this.previewKey = null;
    this.refresh();
  };

  private apply: ApplyPreview = (result) => {
    this.preview.replaceChildren();
    if (typeof result === "string") this.preview.innerHTML = result;
    else if (result) this.preview.append(result);
  };

  private togglePicker = () => {
    if (this.picker) {
      this.closePicker();
      return;
    }
    // A read-only surface shows the language and never changes it.
    if (!this.view.editable) return;
    const picker = element("div", "language-picker");
    const wrapper = element("div", "list-wrapper");
    const list = element("ul", "language-list");
    const item = (shown: string, language: string) => {
      const li = element("li", "language-list-item");
      li.setAttribute("data-language", shown);
      li.textContent = shown;
      li.addEventListener("click", () => this.choose(language));
      list.append(li);
    };
    item(this.config.textLabel, "");
    for (const language of this.config.languages) if (language.toLowerCase() !== "text") item(language, language);
    wrapper.append(list);
    picker.append(wrapper);
    this.tools.append(picker);
    this.picker = picker;
  };

  private closePicker() {
    this.picker?.remove();
    this.picker = null;
  }

  private choose(language: string) {
    this.closePicker();
    const pos = this.getPos();
    if (pos === undefined || !this.view.editable) return;
    this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, language }));
  }

  private copy = () => {
    const text = this.node.textContent;
    const fallback = () => this.config.writeClipboardFallback?.(text).catch(() => {});
    try {
      void navigator.clipboard.writeText(text).catch(fallback);
    } catch {
      void fallback();
    }
  };

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.refresh();
    return true;
  }

  stopEvent(event: Event): boolean {
    return this.tools.contains(event.target as Node);
  }

  ignoreMutation(mutation: MutationRecord | { type: "selection"; target: Node }): boolean {
    return !this.contentDOM.contains(mutation.target);
  }

  destroy() {
    this.stopListening();
    this.languageButton.removeEventListener("click", this.togglePicker);
    this.copyButton.removeEventListener("click", this.copy);
    this.closePicker();
  }
}

export function codeBlockView(config: CodeBlockViewConfig) {
  return $view(codeBlockSchema.node, () => (node, view, getPos) => new CodeBlockView(node, view, getPos, config));
}
