import { describe, expect, it, vi } from "vitest";
import { blankLinesAfter, blankLinesBefore, createAiImageController, imageInsertion } from "../../src/AiAssistantPanel/aiImage";
import type { AiDocument } from "../../src/AiAssistantPanel/aiRequest";

describe("where the image goes", () => {
  it.each([
    ["", ""], ["text", "\n\n"], ["text\n", "\n"], ["text\n\n", ""],
  ])("blank lines before %j: %j", (text, expected) => expect(blankLinesBefore(text)).toBe(expected));
  it.each([
    ["", ""], ["text", "\n\n"], ["\ntext", "\n"], ["\n\ntext", ""],
  ])("blank lines after %j: %j", (text, expected) => expect(blankLinesAfter(text)).toBe(expected));

  it.each([
    ["mid-paragraph: a blank line each side, after the selection", { from: 4, to: 7, empty: false, beforeMarkdown: "one ", selectedMarkdown: "two", afterMarkdown: " three\n" }, "\n\n![a](./x.assets/a.png)\n\n", 7],
    ["the end of a document without a final line break", { from: 4, to: 7, empty: false, beforeMarkdown: "one ", selectedMarkdown: "two", afterMarkdown: "" }, "\n\n![a](./x.assets/a.png)", 7],
    ["no selection context: at the start, alone", null, "![a](./x.assets/a.png)", 0],
  ])("%s", (_n, context, text, at) => {
    expect(imageInsertion("![a](./x.assets/a.png)", context)).toEqual({ text, range: { from: at, to: at } });
  });
});

function setup(initial: Partial<AiDocument> = {}, saveAnswer: AiDocument | null = null) {
  let doc: AiDocument = { id: "d1", path: "/tmp/x.md", title: "x", source: "one two three\n", ...initial };
  let markdown = doc.source;
  const inserted: Array<[string, number]> = [];
  const calls: string[] = [];
  const state = { open: true, running: false, error: null as string | null };
  let answer: { resolve: (v: { markdown: string }) => void; reject: (e: unknown) => void } | null = null;
  const auth = vi.fn();
  const controller = createAiImageController({
    editor: () => ({
      getMarkdown: () => markdown,
      getSelectionContext: () => ({ from: 4, to: 7, empty: false, beforeMarkdown: "one ", selectedMarkdown: "two", afterMarkdown: " three\n" }),
      replaceRange: (md, r) => void inserted.push([md, r.from]),
    }),
    document: () => doc,
    selection: () => null,
    locale: () => "en",
    readOnly: () => false,
    onSave: async () => {
      calls.push("save");
      if (saveAnswer) doc = saveAnswer;
      return saveAnswer;
    },
    onAuthRequired: auth,
    setPanelOpen: (o) => (state.open = o),
    setErrorKey: (k) => (state.error = k),
    setRunning: (r) => (state.running = r),
    generate: (path, request) => {
      calls.push("generate " + path + " " + request.prompt + " " + request.context.selection);
      return new Promise((resolve, reject) => (answer = { resolve, reject }));
    },
    cancel: async (id) => void calls.push("cancel " + id),
  });
  return { controller, inserted, calls, state, auth, answer: () => answer!, edit: (t: string) => (markdown = t), switchTo: (d: AiDocument) => (doc = d) };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("generating", () => {
  it("a saved document: the request goes out, the panel closes, the image is inserted after the selection", async () => {
    const t = setup();
    const run = t.controller.runImageGenerationPrompt(" a cat ");
    await tick();
    expect(t.calls).toEqual(["generate /tmp/x.md a cat two"]);
    expect(t.state).toMatchObject({ open: false, running: true });
    t.answer().resolve({ markdown: "![a cat](./x.assets/cat.png)" });
    await run;
    expect(t.inserted).toEqual([["\n\n![a cat](./x.assets/cat.png)\n\n", 7]]);
    expect(t.state.running).toBe(false);
  });

  it("an untitled document is saved first; a cancelled save sends nothing", async () => {
    const t = setup({ path: null });
    await t.controller.runImageGenerationPrompt("a cat");
    expect(t.calls).toEqual(["save"]);
    expect(t.state.running).toBe(false);
    const s = setup({ path: null }, { id: "d1", path: "/tmp/new.md", title: "new", source: "one two three\n" });
    void s.controller.runImageGenerationPrompt("a cat");
    await tick();
    expect(s.calls).toEqual(["save", "generate /tmp/new.md a cat two"]);
  });

  it.each([
    ["an edit while waiting", (t: ReturnType<typeof setup>) => t.edit("changed\n"), null],
    ["another document", (t: ReturnType<typeof setup>) => t.switchTo({ id: "d2", path: "/tmp/y.md", title: "y", source: "one two three\n" }), null],
    ["cancel all", (t: ReturnType<typeof setup>) => { t.controller.cancelCurrentImageGeneration(); t.controller.voidGeneration(); }, null],
  ])("%s: the answer is dropped without a message", async (_n, act, error) => {
    const t = setup();
    const run = t.controller.runImageGenerationPrompt("a cat");
    await tick();
    act(t);
    t.answer().resolve({ markdown: "![a](./x.assets/a.png)" });
    await run;
    expect(t.inserted).toEqual([]);
    expect(t.state.error).toBe(error);
  });

  it("cancel reaches the host once with the generation's request id", async () => {
    const t = setup();
    void t.controller.runImageGenerationPrompt("a cat");
    await tick();
    t.controller.cancelCurrentImageGeneration();
    t.controller.cancelCurrentImageGeneration();
    expect(t.calls.filter((c) => c.startsWith("cancel")).length).toBe(1);
  });

  it.each([
    ["Zarn sign-in is required before generating images.", "aiAuthRequired", 1],
    ["Zarn session is invalid.", "aiImageGenerationFailed", 0],
    ["network down", "aiImageGenerationFailed", 0],
  ])("host error %j gives %s", async (text, key, authCalls) => {
    const t = setup();
    const run = t.controller.runImageGenerationPrompt("a cat");
    await tick();
    t.answer().reject(text);
    await run;
    expect(t.state.error).toBe(key);
    expect(t.auth).toHaveBeenCalledTimes(authCalls);
    expect(t.state.running).toBe(false);
  });
});

describe("an untitled document", () => {
  it("is saved first; the image goes into the editor built again for the saved file, where the old one had it", async () => {
    let doc: AiDocument = { id: "untitled-1", path: null, title: "Untitled.md", source: "one two three\n" };
    const inserted: string[] = [];
    const editor = (name: string) => ({
      getMarkdown: () => "one two three\n",
      getSelectionContext: () => ({ from: 4, to: 7, empty: false, beforeMarkdown: "one ", selectedMarkdown: "two", afterMarkdown: " three\n" }),
      replaceRange: (md: string, r: { from: number; to: number }) => void inserted.push(`${name} ${r.from} ${JSON.stringify(md)}`),
    });
    let shown: ReturnType<typeof editor> | null = editor("old");
    let ready: (e: ReturnType<typeof editor>) => void = () => undefined;
    let answer: (v: { markdown: string }) => void = () => undefined;
    const controller = createAiImageController({
      editor: () => shown,
      readyEditor: () => (shown ? Promise.resolve(shown) : new Promise((r) => (ready = r))),
      document: () => doc,
      selection: () => null,
      locale: () => "en",
      readOnly: () => false,
      onSave: async () => {
        doc = { ...doc, id: "saved", path: "/d/new.md", title: "new.md" };
        shown = null;
        return doc;
      },
      onAuthRequired: () => undefined,
      setPanelOpen: () => undefined,
      setErrorKey: () => undefined,
      setRunning: () => undefined,
      generate: () => new Promise((r) => (answer = r)),
      cancel: async () => undefined,
    });
    const run = controller.runImageGenerationPrompt("a cat");
    await tick();
    answer({ markdown: "![cat](./new.assets/cat.png)" });
    await tick();
    expect(inserted).toEqual([]);
    shown = editor("new");
    ready(shown);
    await run;
    expect(inserted).toEqual(["new 7 " + JSON.stringify("\n\n![cat](./new.assets/cat.png)\n\n")]);
  });
});
