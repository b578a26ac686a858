// The page's way to the system clipboard: the host's clipboard commands inside the shell, the page's own
// asynchronous clipboard as the fallback (and the only road outside the shell).
import { clipboardApi } from "../native/nativeApi";
import { hasShell } from "../native/shell";

export interface ClipboardImage {
  mime: string;
  data_url: string;
}

export interface ClipboardContent {
  text: string;
  html: string | null;
  image: ClipboardImage | null;
}

export const CLIPBOARD_IMAGE_TYPES = ["image/png", "image/jpeg", "image/gif", "image/webp"] as const;
export const CLIPBOARD_IMAGE_MAX_BYTES = 33_554_432;
export const UNSUPPORTED_CLIPBOARD_IMAGE = "Unsupported clipboard image.";

interface ShortcutLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

function webClipboard(): Clipboard | undefined {
  return typeof navigator === "undefined" ? undefined : navigator.clipboard;
}

const webCanReadText = () => typeof webClipboard()?.readText === "function";
const webCanWriteText = () => typeof webClipboard()?.writeText === "function";

export function isClipboardShortcut(e: ShortcutLike): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return false;
  const key = e.key.toLowerCase();
  return key === "c" || key === "v" || key === "x";
}

export function canReadClipboardText(): boolean {
  return hasShell() || webCanReadText();
}

export function canWriteClipboardText(): boolean {
  return hasShell() || webCanWriteText();
}

export function isSupportedClipboardImageType(type: string): boolean {
  return (CLIPBOARD_IMAGE_TYPES as readonly string[]).includes(type.toLowerCase());
}

export async function readSystemClipboardText(): Promise<string> {
  if (hasShell()) {
    try {
      return await clipboardApi.readClipboardText();
    } catch (error) {
      if (!webCanReadText()) throw error;
    }
  }
  return webClipboard()!.readText();
}

export function blobToDataUrl(blob: Blob): Promise<string> {
  if (!isSupportedClipboardImageType(blob.type) || blob.size > CLIPBOARD_IMAGE_MAX_BYTES)
    return Promise.reject(new Error(UNSUPPORTED_CLIPBOARD_IMAGE));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () =>
      typeof reader.result === "string" ? resolve(reader.result) : reject(new Error(UNSUPPORTED_CLIPBOARD_IMAGE));
    reader.onerror = () => reject(new Error(UNSUPPORTED_CLIPBOARD_IMAGE));
    reader.readAsDataURL(blob);
  });
}

// Null when the page's clipboard cannot read items, any step fails, or it holds nothing usable.
export async function readWebClipboardContent(): Promise<ClipboardContent | null> {
  const clipboard = webClipboard();
  if (typeof clipboard?.read !== "function") return null;
  const result: ClipboardContent = { text: "", html: null, image: null };
  try {
    const items = await clipboard.read();
    try {
      result.text = (await clipboard.readText()) ?? "";
    } catch {
      result.text = "";
    }
    for (const item of items) {
      if (result.html === null && item.types.includes("text/html")) {
        result.html = await (await item.getType("text/html")).text();
      }
      const imageType = item.types.find(isSupportedClipboardImageType);
      if (imageType !== undefined && result.text === "" && result.image === null) {
        const blob = await item.getType(imageType);
        if (blob.size > CLIPBOARD_IMAGE_MAX_BYTES) continue;
        const typed = blob.type === "" ? new Blob([blob], { type: imageType }) : blob;
        result.image = { mime: imageType, data_url: await blobToDataUrl(typed) };
      }
    }
  } catch {
    return null;
  }
  if (result.html === null && result.image === null && result.text === "") return null;
  return result;
}

export async function readSystemClipboardContent(): Promise<ClipboardContent> {
  if (hasShell()) {
    try {
      return (await clipboardApi.readClipboardContent()) as unknown as ClipboardContent;
    } catch (error) {
      if (!webCanReadText()) throw error;
    }
  }
  const content = await readWebClipboardContent();
  if (content !== null) return content;
  return { text: await webClipboard()!.readText(), html: null, image: null };
}

export async function writeSystemClipboardText(text: string): Promise<void> {
  if (hasShell()) {
    try {
      await clipboardApi.writeClipboardText(text);
      return;
    } catch (error) {
      if (!webCanWriteText()) throw error;
    }
  }
  await webClipboard()!.writeText(text);
}

export async function writeSystemClipboardContent(content: ClipboardContent): Promise<void> {
  if (hasShell()) {
    try {
      await clipboardApi.writeClipboardContent(content as unknown as Record<string, unknown>);
      return;
    } catch (error) {
      if (!webCanWriteText()) throw error;
    }
  }
  const clipboard = webClipboard()!;
  if (content.html && typeof clipboard.write === "function" && typeof ClipboardItem !== "undefined") {
    await clipboard.write([
      new ClipboardItem({
        "text/html": new Blob([content.html], { type: "text/html" }),
        "text/plain": new Blob([content.text], { type: "text/plain" }),
      }),
    ]);
    return;
  }
  await clipboard.writeText(content.text);
}

export function runBrowserCommand(textarea: HTMLTextAreaElement, command: "copy" | "cut" | "paste"): boolean {
  try {
    textarea.focus();
    return textarea.ownerDocument.execCommand(command);
  } catch {
    return false;
  }
}

function nextFrame(fn: () => void) {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(fn);
  else setTimeout(fn, 0);
}

// Puts `inserted` in place of [start, end) and moves the caret after it on the next frame.
function replaceRange(
  textarea: HTMLTextAreaElement,
  start: number,
  end: number,
  inserted: string,
  onChange: (text: string) => void,
) {
  const value = textarea.value;
  const next = value.slice(0, start) + inserted + value.slice(end);
  textarea.value = next;
  onChange(next);
  const caret = start + inserted.length;
  nextFrame(() => {
    textarea.focus();
    textarea.setSelectionRange(caret, caret);
  });
}

export interface SourceClipboardOptions {
  readOnly: boolean;
  onChange: (text: string) => void;
}

// What the shortcuts act on: the text area's own text, or an editor's whole text of which the text area shows a
// part. Offsets are the text's; `browser` runs the browser's own command on the text area (and reports a change).
export interface SourceClipboardText {
  text(): string;
  selection(): { start: number; end: number };
  replace(start: number, end: number, inserted: string): void;
  browser(command: "copy" | "cut" | "paste"): void;
}

function textareaText(textarea: HTMLTextAreaElement, onChange: (text: string) => void): SourceClipboardText {
  return {
    text: () => textarea.value,
    selection: () => ({ start: textarea.selectionStart, end: textarea.selectionEnd }),
    replace: (start, end, inserted) => replaceRange(textarea, start, end, inserted, onChange),
    browser: (command) => {
      const before = textarea.value;
      if (runBrowserCommand(textarea, command) && command !== "copy" && textarea.value !== before) onChange(textarea.value);
    },
  };
}

export function handleSourceClipboardShortcut(
  e: KeyboardEvent | (ShortcutLike & { preventDefault(): void }),
  textarea: HTMLTextAreaElement | null,
  { readOnly, onChange }: SourceClipboardOptions,
  target?: SourceClipboardText,
): boolean {
  if (!textarea || !isClipboardShortcut(e)) return false;
  const source = target ?? textareaText(textarea, onChange);
  const key = e.key.toLowerCase();
  const { start, end } = source.selection();
  const textAtPress = source.text();
  const selected = textAtPress.slice(start, end);
  if (key === "c" || key === "x") {
    if (selected === "" || !canWriteClipboardText()) return false;
    if (key === "x" && readOnly) return false;
    e.preventDefault();
    writeSystemClipboardText(selected).then(
      () => {
        // Only the range that was copied is deleted, and only while the text is still the one it was cut from.
        if (key === "x" && source.text() === textAtPress) source.replace(start, end, "");
      },
      () => source.browser(key === "x" ? "cut" : "copy"),
    );
    return true;
  }
  if (readOnly || !canReadClipboardText()) return false;
  e.preventDefault();
  readSystemClipboardText().then((text) => {
    // The page's clipboard answers "" both for an empty clipboard and for text it may not hand over; the
    // browser's own paste then decides, and an empty clipboard never deletes the selection.
    if (typeof text !== "string" || text === "") source.browser("paste");
    else {
      const at = source.selection();
      source.replace(at.start, at.end, text);
    }
  }, () => source.browser("paste"));
  return true;
}
