// Copy, cut and paste in the rich editor: the system clipboard gets Markdown as text beside the editor's HTML,
// and an image pasted into a saved document is stored beside it by the host.
import {
  canReadClipboardText,
  canWriteClipboardText,
  isClipboardShortcut,
  isSupportedClipboardImageType,
  readSystemClipboardContent,
  writeSystemClipboardContent,
  type ClipboardContent,
} from "../../index/clipboard/clipboard";
import { nativeApi } from "../../index/native/nativeApi";
import { withMarkdownFlavour } from "../../rich_editor/clipboardFlavour";
import type { HeldSelection, RichEditorAdapter } from "../../rich_editor/richEditorAdapter";
import { withOriginalImageSources } from "./remoteImageGate";

export const READ_ONLY_RENDERINGS = [".preview-panel", ".mermaid-rendered", ".mermaid-error"];
export const MATH_SOURCE_EDITOR = ".rich-math-source-editor";
const DISPOSED = "disposed";

export interface ShortcutEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  target?: EventTarget | null;
  preventDefault(): void;
}

type Adapter = Pick<RichEditorAdapter, "getSelectionContext" | "replaceSelection" | "holdSelection">;

export interface RichClipboardOptions {
  documentPath: string | null;
  readOnly: boolean;
  // "<id>\0<path>", or "disposed" once the surface is gone.
  getDocumentIdentity: () => string;
  onMarkdownInserted?: () => void;
  onImagePasteUnavailable?: (hasPath: boolean) => void;
  // The host and clipboard calls; tests give their own.
  io?: Partial<ClipboardIo>;
}

export interface ClipboardIo {
  canRead: () => boolean;
  canWrite: () => boolean;
  read: () => Promise<ClipboardContent>;
  write: (content: ClipboardContent) => Promise<void>;
  insertClipboardImage: (documentPath: string, mime: string, dataUrl: string) => Promise<{ markdown: string }>;
}

const defaultIo: ClipboardIo = {
  canRead: canReadClipboardText,
  canWrite: canWriteClipboardText,
  read: readSystemClipboardContent,
  write: writeSystemClipboardContent,
  insertClipboardImage: async (path, mime, dataUrl) =>
    (await nativeApi.insertClipboardImage(path, mime, dataUrl)) as unknown as { markdown: string },
};

export function documentIdentity(id: string | null | undefined, path: string | null | undefined): string {
  return (id ?? "") + "\0" + (path ?? "");
}

// Whether pasted content is an image to store, rather than text or HTML for the editor.
export function isImagePaste(content: ClipboardContent): boolean {
  const image = content.image;
  if (content.text !== "" || !image || !isSupportedClipboardImageType(image.mime)) return false;
  const prefix = ("data:" + image.mime + ";base64,").toLowerCase();
  if (!image.data_url.toLowerCase().startsWith(prefix)) return false;
  if (content.html === null || content.html === undefined) return true;
  return htmlIsOnlyImages(content.html);
}

function htmlIsOnlyImages(html: string): boolean {
  if (typeof document === "undefined") return false;
  const template = document.createElement("template");
  template.innerHTML = html;
  const hasImage = template.content.querySelector("img") !== null;
  const text = (template.content.textContent ?? "").trim();
  return hasImage && text === "";
}

function editableOf(root: Element): HTMLElement | null {
  if (root instanceof HTMLElement && root.isContentEditable) return root;
  return root.querySelector<HTMLElement>('[contenteditable="true"]');
}

function insideReadOnlyRendering(node: Node | null): boolean {
  const element = node instanceof Element ? node : node?.parentElement ?? null;
  return READ_ONLY_RENDERINGS.some((selector) => element?.closest(selector));
}

interface PageSelection {
  text: string;
  touchesRendering: boolean;
}

function pageSelection(root: Element): PageSelection {
  const selection = root.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0) return { text: "", touchesRendering: false };
  const { anchorNode, focusNode } = selection;
  if (!anchorNode || !focusNode || !root.contains(anchorNode) || !root.contains(focusNode))
    return { text: "", touchesRendering: false };
  return {
    text: selection.toString(),
    touchesRendering: insideReadOnlyRendering(anchorNode) || insideReadOnlyRendering(focusNode),
  };
}

// A clipboard object the editor can fill or read, without touching the system clipboard.
export function memoryDataTransfer(initial: Record<string, string> = {}): DataTransfer {
  const data = new Map(Object.entries(initial));
  const transfer = {
    getData: (type: string) => data.get(type) ?? "",
    setData: (type: string, value: string) => void data.set(type, value),
    clearData: (type?: string) => (type === undefined ? data.clear() : void data.delete(type)),
    get types() {
      return Array.from(data.keys());
    },
    items: [],
    files: [],
    dropEffect: "none",
    effectAllowed: "all",
  };
  return transfer as unknown as DataTransfer;
}

// Synthetic clipboard events carry our in-memory object; "taken" means the editor prevented the default.
function dispatchClipboard(target: HTMLElement, type: "copy" | "paste", data: DataTransfer): boolean {
  let event: Event;
  try {
    event = new ClipboardEvent(type, { bubbles: true, cancelable: true });
  } catch {
    event = new Event(type, { bubbles: true, cancelable: true });
  }
  Object.defineProperty(event, "clipboardData", { value: data });
  target.focus();
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

function browserCommand(target: HTMLElement | null, command: "copy" | "cut" | "paste") {
  try {
    target?.focus();
    target?.ownerDocument.execCommand(command);
  } catch {
    // Nothing else to try.
  }
}

export function handleRichClipboardShortcut(
  event: ShortcutEvent,
  adapter: Adapter | null | undefined,
  root: Element | null | undefined,
  options: RichClipboardOptions,
): boolean {
  if (!adapter || !root || !isClipboardShortcut(event)) return false;
  const target = event.target instanceof Element ? event.target : null;
  if (target?.closest(MATH_SOURCE_EDITOR)) return false;
  const io = { ...defaultIo, ...options.io };
  const key = event.key.toLowerCase();
  if (key === "v") {
    if (!io.canRead()) return false;
    event.preventDefault();
    if (!options.readOnly) void paste(adapter, root, options, io);
    return true;
  }
  if (!io.canWrite()) return false;
  const page = pageSelection(root);
  const context = adapter.getSelectionContext();
  if (page.text === "" && context.selectedMarkdown === "") return false;
  event.preventDefault();
  const command = key === "x" ? "cut" : "copy";
  // A cut deletes what was selected at its key, once the clipboard has it: the selection may have moved by then.
  const cutting = command === "cut" && !context.empty && !options.readOnly && !page.touchesRendering;
  const held = cutting ? adapter.holdSelection() : null;
  void copyOrCut(command, root, options, io, page, context.selectedMarkdown, held).finally(() => held?.release());
  return true;
}

async function copyOrCut(command: "copy" | "cut", root: Element, options: RichClipboardOptions, io: ClipboardIo,
  page: PageSelection, selectedMarkdown: string, held: HeldSelection | null) {
  const editable = editableOf(root);
  if (options.readOnly || page.touchesRendering) {
    await io.write({ text: page.text !== "" ? page.text : selectedMarkdown, html: null, image: null }).catch(() => undefined);
    return;
  }
  // The browser's own command acts on the selection as it is now: only while that is still the one of the key.
  const fallBack = () => {
    if (command === "copy" || !held || held.current()) browserCommand(editable, command);
  };
  const data = memoryDataTransfer();
  const taken = editable !== null && dispatchClipboard(editable, "copy", data);
  if (taken) {
    const text = data.getData("text/plain") || page.text;
    const written = data.getData("text/html");
    // The editor's Markdown rides along: pasted back here, it brings every link target as written. Blocked images
    // get their real addresses back for other programs.
    const restored = written ? withOriginalImageSources(written) : "";
    const html = restored ? (selectedMarkdown !== "" ? withMarkdownFlavour(restored, selectedMarkdown) : restored) : null;
    try {
      await io.write({ text, html, image: null });
      held?.remove();
    } catch {
      fallBack();
    }
    return;
  }
  if (page.text !== "") {
    try {
      await io.write({ text: page.text, html: null, image: null });
      held?.remove();
    } catch {
      fallBack();
    }
    return;
  }
  browserCommand(editable, command);
}

async function paste(adapter: Adapter, root: Element, options: RichClipboardOptions, io: ClipboardIo) {
  const identity = options.getDocumentIdentity();
  const editable = editableOf(root);
  let content: ClipboardContent;
  try {
    content = await io.read();
  } catch {
    browserCommand(editable, "paste");
    return;
  }
  const changed = () => {
    const now = options.getDocumentIdentity();
    return now === DISPOSED || now !== identity;
  };
  if (isImagePaste(content)) {
    const path = options.documentPath;
    if (!path) {
      options.onImagePasteUnavailable?.(false);
      return;
    }
    if (changed()) return;
    let markdown: string;
    try {
      markdown = (await io.insertClipboardImage(path, content.image!.mime, content.image!.data_url)).markdown;
      if (typeof markdown !== "string") throw new Error("no Markdown in the answer");
    } catch {
      if (!changed()) options.onImagePasteUnavailable?.(true);
      return;
    }
    if (changed()) return;
    adapter.replaceSelection(markdown);
    options.onMarkdownInserted?.();
    return;
  }
  const text = content.text ?? "";
  const initial: Record<string, string> = { "text/plain": text };
  if (content.html) initial["text/html"] = content.html;
  const taken = editable !== null && dispatchClipboard(editable, "paste", memoryDataTransfer(initial));
  if (!taken && text !== "") adapter.replaceSelection(text);
}
