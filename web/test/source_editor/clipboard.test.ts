import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  handleSourceClipboardShortcut,
  isClipboardShortcut,
  isSupportedClipboardImageType,
  readSystemClipboardContent,
  readSystemClipboardText,
  writeSystemClipboardContent,
  writeSystemClipboardText,
} from "../../src/index/clipboard/clipboard";
import { FakeBridge, installBridge } from "../fakeBridge";

interface WebItem {
  types: string[];
  getType(type: string): Promise<Blob>;
}

// The page's own clipboard; a missing method is an operation the page does not offer.
function installWeb(parts: Partial<Record<"readText" | "writeText" | "read" | "write", unknown>>) {
  Object.defineProperty(navigator, "clipboard", { value: parts, configurable: true });
}

function item(entries: Record<string, Blob>): WebItem {
  return { types: Object.keys(entries), getType: async (t) => entries[t] };
}

const NOT_AVAILABLE = "read_clipboard_text is not available in this build";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["requestAnimationFrame"] });
});

afterEach(() => {
  delete (window as { __TOLV_BRIDGE__?: unknown }).__TOLV_BRIDGE__;
  installWeb({});
  vi.useRealTimers();
});

describe("shortcuts and types", () => {
  it.each([
    [{ key: "c", ctrlKey: true, metaKey: false, altKey: false }, true],
    [{ key: "C", ctrlKey: true, metaKey: false, altKey: true }, false],
    [{ key: "V", ctrlKey: true, metaKey: false, altKey: false }, true],
    [{ key: "x", ctrlKey: false, metaKey: true, altKey: false }, true],
    [{ key: "x", ctrlKey: false, metaKey: false, altKey: false }, false],
    [{ key: "a", ctrlKey: true, metaKey: false, altKey: false }, false],
  ])("%j -> %s", (e, yes) => expect(isClipboardShortcut(e)).toBe(yes));

  it.each([
    ["IMAGE/PNG", true],
    ["image/webp", true],
    ["image/svg+xml", false],
  ])("%s accepted: %s", (t, yes) => expect(isSupportedClipboardImageType(t)).toBe(yes));
});

describe("inside and outside the shell", () => {
  it("the host answers first", async () => {
    const bridge = installBridge(new FakeBridge());
    bridge.answers.set("read_clipboard_text", "host text");
    installWeb({ readText: async () => "web text" });
    expect(await readSystemClipboardText()).toBe("host text");
  });

  it.each([
    ["a host failure falls back to the page", true, { readText: async () => "web text" }, "web text"],
    ["without the shell the page answers", false, { readText: async () => "web text" }, "web text"],
    ["a host failure without a page clipboard is passed on", true, {}, NOT_AVAILABLE],
  ])("%s", async (_, shell, web, expected) => {
    if (shell) installBridge(new FakeBridge()).failures.set("read_clipboard_text", NOT_AVAILABLE);
    installWeb(web);
    const answer = await readSystemClipboardText().catch((e) => e);
    expect(answer).toBe(expected);
  });

  it("writes go to the host with the text, else to the page", async () => {
    const bridge = installBridge(new FakeBridge());
    const written: string[] = [];
    installWeb({ writeText: async (t: string) => void written.push(t) });
    await writeSystemClipboardText("one");
    bridge.failures.set("write_clipboard_text", "no");
    await writeSystemClipboardText("two");
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["write_clipboard_text", { text: "one" }],
      ["write_clipboard_text", { text: "two" }],
    ]);
    expect(written).toEqual(["two"]);
  });

  it("rich content with empty HTML is written as plain text", async () => {
    const written: unknown[] = [];
    installWeb({ writeText: async (t: string) => void written.push(t), write: async (i: unknown) => void written.push(i) });
    await writeSystemClipboardContent({ text: "plain", html: "", image: null });
    expect(written).toEqual(["plain"]);
  });
});

describe("reading content from the page's clipboard", () => {
  const png = (bytes: number, type = "image/png") => new Blob([new Uint8Array(bytes)], { type });
  it.each([
    ["text and an image give the text only", [item({ "image/png": png(4) })], "t", { text: "t", html: null, image: null }],
    ["only a 40 MiB image gives the plain text", [item({ "image/png": png(40 * 1024 * 1024) })], "", { text: "", html: null, image: null }],
    ["the first HTML wins", [item({ "text/html": new Blob(["<b>1</b>"]) }), item({ "text/html": new Blob(["<i>2</i>"]) })], "t", { text: "t", html: "<b>1</b>", image: null }],
  ])("%s", async (_, items, text, expected) => {
    installWeb({ read: async () => items, readText: async () => text });
    expect(await readSystemClipboardContent()).toEqual(expected);
  });

  it("an image in capitals is taken as a data URL", async () => {
    installWeb({ read: async () => [item({ "IMAGE/PNG": png(3, "IMAGE/PNG") })], readText: async () => "" });
    const content = await readSystemClipboardContent();
    expect(content.image?.mime).toBe("IMAGE/PNG");
    expect(content.image?.data_url.startsWith("data:")).toBe(true);
  });

  it("a failing item read gives the plain text", async () => {
    installWeb({
      read: async () => [{ types: ["text/html"], getType: async () => Promise.reject(new Error("denied")) }],
      readText: async () => "plain",
    });
    expect(await readSystemClipboardContent()).toEqual({ text: "plain", html: null, image: null });
  });
});

describe("the source editor's keys", () => {
  function area(value: string, start: number, end: number) {
    const t = document.createElement("textarea");
    t.value = value;
    document.body.appendChild(t);
    t.setSelectionRange(start, end);
    return t;
  }
  const ev = (key: string) => ({ key, ctrlKey: true, metaKey: false, altKey: false, preventDefault: vi.fn() });
  const settle = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
    vi.advanceTimersToNextFrame();
  };

  it.each([
    ["copy with nothing selected is left to the browser", "c", 2, 2, false, false],
    ["cut in a read-only editor is left to the browser", "x", 0, 2, true, false],
    ["paste in a read-only editor is left to the browser", "v", 0, 2, true, false],
    ["copy in a read-only editor writes", "c", 0, 2, true, true],
  ])("%s", async (_, key, start, end, readOnly, handled) => {
    const written: string[] = [];
    installWeb({ writeText: async (t: string) => void written.push(t), readText: async () => "P" });
    const t = area("abcd", start, end);
    const e = ev(key);
    expect(handleSourceClipboardShortcut(e, t, { readOnly, onChange: () => {} })).toBe(handled);
    await settle();
    expect(e.preventDefault).toHaveBeenCalledTimes(handled ? 1 : 0);
    expect(t.value).toBe("abcd");
    expect(written).toEqual(handled ? ["ab"] : []);
  });

  it("cut writes, then removes the selection", async () => {
    installWeb({ writeText: async () => {} });
    const t = area("abcd", 1, 3);
    const changes: string[] = [];
    handleSourceClipboardShortcut(ev("x"), t, { readOnly: false, onChange: (v) => changes.push(v) });
    await settle();
    expect([t.value, changes]).toEqual(["ad", ["ad"]]);
  });

  it("a cut whose text changed during the write deletes nothing", async () => {
    let finish: () => void = () => {};
    installWeb({ writeText: () => new Promise<void>((r) => (finish = r)) });
    const t = area("abcd", 1, 3);
    const changes: string[] = [];
    handleSourceClipboardShortcut(ev("x"), t, { readOnly: false, onChange: (v) => changes.push(v) });
    t.value = "abcdZ";
    finish();
    await settle();
    expect([t.value, changes]).toEqual(["abcdZ", []]);
  });

  it("paste replaces the selection and puts the caret after it", async () => {
    installWeb({ readText: async () => "XYZ" });
    const t = area("abcd", 1, 3);
    const changes: string[] = [];
    handleSourceClipboardShortcut(ev("v"), t, { readOnly: false, onChange: (v) => changes.push(v) });
    await settle();
    expect([t.value, changes, t.selectionStart, t.selectionEnd]).toEqual(["aXYZd", ["aXYZd"], 4, 4]);
  });

  it.each([
    ["an empty clipboard keeps the selection", () => true, "abcd", []],
    ["text the page may not read comes through the browser's paste", (t: HTMLTextAreaElement) => {
      t.value = "aQd";
      return true;
    }, "aQd", ["aQd"]],
    ["a throwing paste command changes nothing", () => {
      throw new Error("no");
    }, "abcd", []],
  ])("%s", async (_, paste, value, changed) => {
    installWeb({ readText: async () => "" });
    const t = area("abcd", 1, 3);
    (document as { execCommand: unknown }).execCommand = (c: string) => c === "paste" && paste(t);
    const changes: string[] = [];
    expect(handleSourceClipboardShortcut(ev("v"), t, { readOnly: false, onChange: (v) => changes.push(v) })).toBe(true);
    await settle();
    expect([t.value, changes]).toEqual([value, changed]);
  });

  it("a failed write falls back to the browser's own command", async () => {
    installWeb({ writeText: async () => Promise.reject(new Error("denied")) });
    const exec = vi.fn(() => true);
    (document as { execCommand: unknown }).execCommand = exec;
    const t = area("abcd", 0, 2);
    handleSourceClipboardShortcut(ev("c"), t, { readOnly: false, onChange: () => {} });
    await settle();
    expect(exec).toHaveBeenCalledWith("copy");
  });
});
