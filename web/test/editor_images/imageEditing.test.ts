import { describe, expect, it, vi } from "vitest";
import { withMarkdownFlavour } from "../../src/rich_editor/clipboardFlavour";
import { MAX_IMAGE_WIDTH, MIN_IMAGE_WIDTH, dragStartWidth, dragWidth, maxDragWidth } from "../../src/EditorScreen/images/imageResize";
import { padAsParagraph } from "../../src/EditorScreen/images/insertPadding";
import { documentIdentity, handleRichClipboardShortcut, isImagePaste, type ClipboardIo } from "../../src/EditorScreen/images/richClipboard";
import type { ClipboardContent } from "../../src/index/clipboard/clipboard";

describe("resize limits", () => {
  it.each([
    [800, 1000, 800],
    [null, 1000, 1000],
    [null, null, MAX_IMAGE_WIDTH],
    [9000, null, MAX_IMAGE_WIDTH],
    [20, null, MIN_IMAGE_WIDTH],
  ])("column %s shell %s -> max %s", (editable, shell, max) => {
    expect(maxDragWidth(editable, shell)).toBe(max);
  });

  it("stops at the column on the right and at 64 px on the left", () => {
    expect(dragWidth(300, 100, 5000, 700)).toBe(700);
    expect(dragWidth(300, 100, -5000, 700)).toBe(MIN_IMAGE_WIDTH);
    expect(dragWidth(300, 100, 150.6, 700)).toBe(351);
    expect(dragStartWidth(0, null)).toBe(MIN_IMAGE_WIDTH);
    expect(dragStartWidth(null, 240)).toBe(240);
  });
});

describe("inserted image padding", () => {
  it.each([
    ["", "", "![](a.png)"],
    ["text", "more", "\n\n![](a.png)\n\n"],
    ["text\n", "\nmore", "\n![](a.png)\n"],
    ["text\n\n", "\n\nmore", "![](a.png)"],
  ])("before %j after %j", (before, after, out) => {
    expect(padAsParagraph("![](a.png)", before, after)).toBe(out);
  });
});

const PNG = "data:image/png;base64,iVBORw0KGgo=";
const content = (c: Partial<ClipboardContent>): ClipboardContent => ({ text: "", html: null, image: null, ...c });

describe("paste decision", () => {
  it.each([
    ["an image alone", content({ image: { mime: "image/png", data_url: PNG } }), true],
    ["upper-case data URL", content({ image: { mime: "image/png", data_url: "DATA:IMAGE/PNG;BASE64,AA" } }), true],
    ["text beside the image", content({ text: "hi", image: { mime: "image/png", data_url: PNG } }), false],
    ["HTML holding only the image", content({ html: '<img src="x.png">', image: { mime: "image/png", data_url: PNG } }), true],
    ["HTML with visible text", content({ html: '<p>caption</p><img src="x.png">', image: { mime: "image/png", data_url: PNG } }), false],
    ["HTML without an image", content({ html: "<p></p>", image: { mime: "image/png", data_url: PNG } }), false],
    ["an unsupported type", content({ image: { mime: "image/bmp", data_url: "data:image/bmp;base64,AA" } }), false],
    ["a data URL of another type", content({ image: { mime: "image/png", data_url: "data:image/gif;base64,AA" } }), false],
  ])("%s", (_name, c, expected) => {
    expect(isImagePaste(c)).toBe(expected);
  });
});

function setup(o: { path?: string | null; readOnly?: boolean; read?: ClipboardContent; insertFails?: boolean; identity?: () => string; whileStoring?: () => void } = {}) {
  const root = document.createElement("div");
  const editable = document.createElement("div");
  editable.setAttribute("contenteditable", "true");
  root.appendChild(editable);
  document.body.appendChild(root);
  const replaced: string[] = [];
  const notices: boolean[] = [];
  const written: ClipboardContent[] = [];
  const stored: string[] = [];
  let selected = "";
  const adapter = {
    getSelectionContext: () => ({ selectedMarkdown: selected, empty: selected === "" }) as never,
    replaceSelection: (md: string) => void replaced.push(md),
    // The selection of the key, removed once the clipboard has it.
    holdSelection: () => ({ remove: () => (replaced.push(""), true), current: () => true, release: () => undefined }),
  };
  const io: ClipboardIo = {
    canRead: () => true,
    canWrite: () => true,
    read: async () => o.read ?? content({}),
    write: async (c) => void written.push(c),
    insertClipboardImage: async (path, mime) => {
      if (o.insertFails) throw new Error("nope");
      o.whileStoring?.();
      stored.push(path + " " + mime);
      return { markdown: "![](a.assets/pasted-image.png)" };
    },
  };
  const inserted = vi.fn();
  const key = (k: string) => {
    const event = { key: k, ctrlKey: true, metaKey: false, altKey: false, target: editable, preventDefault: vi.fn() };
    const taken = handleRichClipboardShortcut(event, adapter, root, {
      documentPath: o.path === undefined ? "/d/a.md" : o.path,
      readOnly: o.readOnly ?? false,
      getDocumentIdentity: o.identity ?? (() => documentIdentity("doc", o.path ?? "/d/a.md")),
      onMarkdownInserted: inserted,
      onImagePasteUnavailable: (hasPath) => void notices.push(hasPath),
      io,
    });
    return { taken, prevented: event.preventDefault.mock.calls.length > 0 };
  };
  return { root, editable, key, replaced, notices, written, stored, inserted, select: (s: string) => (selected = s) };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("rich clipboard shortcut", () => {
  const image = content({ image: { mime: "image/png", data_url: PNG } });

  it("pastes an image of a saved document through the host and queues the policy", async () => {
    const s = setup({ read: image });
    expect(s.key("v")).toEqual({ taken: true, prevented: true });
    await tick();
    expect(s.stored).toEqual(["/d/a.md image/png"]);
    expect(s.replaced).toEqual(["![](a.assets/pasted-image.png)"]);
    expect(s.inserted).toHaveBeenCalledOnce();
  });

  it("an untitled document shows the save-first notice and inserts nothing", async () => {
    const s = setup({ read: image, path: null });
    s.key("v");
    await tick();
    expect(s.notices).toEqual([false]);
    expect(s.stored).toEqual([]);
    expect(s.replaced).toEqual([]);
  });

  it("a host failure shows the failure notice", async () => {
    const s = setup({ read: image, insertFails: true });
    s.key("v");
    await tick();
    expect(s.notices).toEqual([true]);
  });

  it("a document switch during the paste drops the result", async () => {
    let id = "doc\0/d/a.md";
    const s = setup({ read: image, identity: () => id });
    s.key("v");
    id = "other\0/d/b.md";
    await tick();
    expect(s.replaced).toEqual([]);
  });

  it("a document switch while the host stores the image drops the result", async () => {
    let id = "doc\0/d/a.md";
    const s = setup({ read: image, identity: () => id, whileStoring: () => (id = "other\0/d/b.md") });
    s.key("v");
    await tick();
    expect(s.stored).toEqual(["/d/a.md image/png"]);
    expect(s.replaced).toEqual([]);
    expect(s.inserted).not.toHaveBeenCalled();
  });

  it("text beside an image pastes as text when the editor does not take it", async () => {
    const s = setup({ read: content({ text: "hello", image: image.image }) });
    s.key("v");
    await tick();
    expect(s.stored).toEqual([]);
    expect(s.replaced).toEqual(["hello"]);
  });

  it("hands HTML to the editor through a synthetic paste event", async () => {
    const s = setup({ read: content({ text: "b", html: "<b>b</b>" }) });
    const seen: string[] = [];
    s.editable.addEventListener("paste", (e) => {
      const data = (e as ClipboardEvent).clipboardData!;
      seen.push(data.getData("text/html"), data.getData("text/plain"));
      e.preventDefault();
    });
    s.key("v");
    await tick();
    expect(seen).toEqual(["<b>b</b>", "b"]);
    expect(s.replaced).toEqual([]);
  });

  it("copy writes the editor's Markdown and HTML; cut then removes the selection", async () => {
    const s = setup();
    s.select("**b**");
    s.editable.addEventListener("copy", (e) => {
      const data = (e as ClipboardEvent).clipboardData!;
      data.setData("text/plain", "**b**");
      data.setData("text/html", "<strong>b</strong>");
      e.preventDefault();
    });
    s.key("c");
    await tick();
    // The HTML carries the editor's own Markdown, which a paste here prefers.
    expect(s.written).toEqual([{ text: "**b**", html: withMarkdownFlavour("<strong>b</strong>", "**b**"), image: null }]);
    expect(s.replaced).toEqual([]);
    s.key("x");
    await tick();
    expect(s.replaced).toEqual([""]);
  });

  it("cut in a read-only surface copies text only and removes nothing", async () => {
    const s = setup({ readOnly: true });
    s.select("**b**");
    s.key("x");
    await tick();
    expect(s.written).toEqual([{ text: "**b**", html: null, image: null }]);
    expect(s.replaced).toEqual([]);
  });

  it("nothing selected: the shortcut is not taken; paste while read-only does nothing", async () => {
    const s = setup({ readOnly: true, read: image });
    expect(s.key("c")).toEqual({ taken: false, prevented: false });
    expect(s.key("v").taken).toBe(true);
    await tick();
    expect(s.stored).toEqual([]);
  });
});

import { chooseAndInsertImage, type CurrentDocument } from "../../src/EditorScreen/images/chooseImage";

describe("Choose Image", () => {
  function choose(o: { doc: CurrentDocument; saveTo?: string | null; markdownAfterPick?: string; picked?: string | null }) {
    let doc = o.doc;
    let markdown = "text";
    const calls: string[] = [];
    const replaced: string[] = [];
    const run = chooseAndInsertImage({
      readOnly: () => false,
      currentDocument: () => doc,
      onSave: async () => {
        calls.push("save");
        if (o.saveTo) doc = { ...doc, path: o.saveTo };
        return o.saveTo ? { path: o.saveTo } : null;
      },
      adapter: () => ({
        getMarkdown: () => markdown,
        getSelectionContext: () => ({ beforeMarkdown: "text", afterMarkdown: "" }) as never,
        replaceSelection: (md: string) => void replaced.push(md),
      }),
      api: {
        pickImageFile: async () => {
          calls.push("pick");
          if (o.markdownAfterPick !== undefined) markdown = o.markdownAfterPick;
          return o.picked === undefined ? "/pics/cat.png" : o.picked;
        },
        insertImage: async (path, picked) => {
          calls.push("insert " + path + " " + picked);
          return { markdown: "![](cat.png)" };
        },
      },
    });
    return { run, calls, replaced };
  }

  it("inserts the host's Markdown as its own paragraph", async () => {
    const c = choose({ doc: { id: "d", path: "/d/a.md", source: "text" } });
    expect(await c.run).toBe(true);
    expect(c.calls).toEqual(["pick", "insert /d/a.md /pics/cat.png"]);
    expect(c.replaced).toEqual(["\n\n![](cat.png)"]);
  });

  it("an untitled document is saved first; a cancelled save inserts nothing", async () => {
    const saved = choose({ doc: { id: "d", path: null, source: "" }, saveTo: "/d/new.md" });
    expect(await saved.run).toBe(true);
    expect(saved.calls).toEqual(["save", "pick", "insert /d/new.md /pics/cat.png"]);
    const cancelled = choose({ doc: { id: "d", path: null, source: "" }, saveTo: null });
    expect(await cancelled.run).toBe(false);
    expect(cancelled.calls).toEqual(["save"]);
  });

  it("an untitled document: the save builds the editor again, the image goes where the old one had the caret", async () => {
    let doc: CurrentDocument = { id: "untitled-1", path: null, source: "text" };
    const inserted: string[] = [];
    const editor = (name: string) => ({
      getMarkdown: () => "one\n\ntwo\n",
      getSelectionContext: () => ({ beforeMarkdown: "one", afterMarkdown: "\n\ntwo\n", from: 4, to: 4 }),
      replaceSelection: (md: string) => void inserted.push(name + " selection " + JSON.stringify(md)),
      replaceRange: (md: string, r: { from: number; to: number }) =>
        void inserted.push(name + " range " + JSON.stringify(md) + " " + r.from + "-" + r.to),
    });
    const old = editor("old");
    const rebuilt = editor("new");
    let shown: ReturnType<typeof editor> | null = old;
    let ready: (e: ReturnType<typeof editor>) => void = () => undefined;
    const run = chooseAndInsertImage({
      readOnly: () => false,
      currentDocument: () => doc,
      onSave: async () => {
        doc = { id: "saved", path: "/d/new.md", source: "text" };
        shown = null;
        return { path: "/d/new.md" };
      },
      adapter: () => shown,
      readyAdapter: () => (shown ? Promise.resolve(shown) : new Promise((r) => (ready = r))),
      api: { pickImageFile: async () => "/pics/cat.png", insertImage: async () => ({ markdown: "![](cat.png)" }) },
    });
    await new Promise((r) => setTimeout(r, 0));
    shown = rebuilt;
    ready(rebuilt);
    expect(await run).toBe(true);
    expect(inserted).toEqual(["new range " + JSON.stringify("\n\n![](cat.png)") + " 4-4"]);
  });

  it("an edit during the pick drops the result; a cancelled pick asks the host nothing", async () => {
    const edited = choose({ doc: { id: "d", path: "/d/a.md", source: "text" }, markdownAfterPick: "changed" });
    expect(await edited.run).toBe(false);
    expect(edited.replaced).toEqual([]);
    const cancelled = choose({ doc: { id: "d", path: "/d/a.md", source: "text" }, picked: null });
    expect(await cancelled.run).toBe(false);
    expect(cancelled.calls).toEqual(["pick"]);
  });
});
