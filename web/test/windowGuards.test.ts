import { beforeEach, describe, expect, it } from "vitest";
import { createDocumentActions } from "../src/index/document/documentActions";
import { createWindowGuards } from "../src/index/document/windowGuards";
import { createHolders, type Conflict, type WindowCore } from "../src/index/document/windowCore";
import { createUntitledDocument } from "../src/index/document/documentRules";
import { FakeBridge, installBridge } from "./fakeBridge";

let bridge: FakeBridge;
let conflict: Conflict;
function setUp(dirty: boolean) {
  conflict = "none";
  const core: WindowCore = {
    holders: createHolders(),
    setCurrentDocument: () => undefined,
    setSettings: () => undefined,
    setConflict: (c) => (conflict = c),
    setSourcePanelOpen: () => undefined,
    setSourcePanelDirty: () => undefined,
    setRecentDocuments: () => undefined,
    showToast: () => undefined,
  };
  core.holders.currentDocument = { ...createUntitledDocument(1), id: "d", path: "/d/a.md", source: "x", dirty };
  const actions = createDocumentActions(core);
  return { core, guards: createWindowGuards(core, actions) };
}
const dialogs = () => bridge.calls.filter((c) => c.cmd === "plugin:dialog|message");

beforeEach(() => {
  bridge = installBridge(new FakeBridge());
});

describe("the file browser's questions", () => {
  it.each([
    ["the open document, both confirmed: a new untitled document", "/d/a.md", ["Delete", "Discard"], true, true],
    ["the open document, the unsaved prompt cancelled: kept", "/d/a.md", ["Delete", "Cancel"], false, false],
    ["the open document, delete not confirmed: kept", "/d/a.md", ["Cancel"], false, false],
    ["another entry: no unsaved prompt", "/d/b.md", ["Delete"], true, false],
  ])("delete of %s", async (_, path, answers, allowed, untitled) => {
    const { core, guards } = setUp(true);
    const queue = [...answers];
    bridge.answers.set("plugin:dialog|message", () => queue.shift());
    expect(await guards.beforeFileBrowserDelete({ id: "e", name: "a.md", path })).toBe(allowed);
    expect(dialogs()[0].args).toMatchObject({ title: "Delete Item", message: "Delete a.md?" });
    expect(dialogs()).toHaveLength(answers.length);
    expect(core.holders.currentDocument!.id.startsWith("untitled-")).toBe(untitled);
  });

  it("asks before renaming only the open document; marks it missing when deleted elsewhere", async () => {
    const { guards } = setUp(true);
    bridge.answers.set("plugin:dialog|message", "Cancel");
    expect(await guards.beforeFileBrowserRename({ id: "e", name: "b.md", path: "/d/b.md" })).toBe(true);
    expect(await guards.beforeFileBrowserRename({ id: "e", name: "a.md", path: "/d/a.md" })).toBe(false);
    guards.afterFileBrowserDelete("/d/b.md");
    expect(conflict).toBe("none");
    guards.afterFileBrowserDelete("/d/a.md");
    expect(conflict).toBe("missing");
  });

  it("a quit whose request fails lets the next close request ask again", async () => {
    const { core, guards } = setUp(false);
    bridge.failures.set("plugin:window|get_all_windows", "gone");
    await guards.requestAppQuitGuarded();
    expect(core.holders.allowNextNativeClose).toBe(false);
  });
});

describe("opens overtaken by newer steps", () => {
  const snap = (path: string) => ({ ...createUntitledDocument(1), id: "id-" + path, path, source: "# " + path });
  function deferredOpens() {
    const pending = new Map<string, (v: unknown) => void>();
    bridge.answers.set("open_document", (a: Record<string, unknown>) =>
      new Promise((r) => pending.set(a.path as string, r)));
    return (path: string) => pending.get(path)!(snap(path));
  }

  it("shows B only when A's answer comes after B's", async () => {
    const { core } = setUp(false);
    const actions = createDocumentActions(core);
    const answer = deferredOpens();
    const a = actions.openDocumentUnchecked("/d/a.md");
    const b = actions.openDocumentUnchecked("/d/b.md");
    answer("/d/b.md");
    await b;
    answer("/d/a.md");
    await a;
    expect(core.holders.currentDocument!.path).toBe("/d/b.md");
  });

  it("drops an open when an edit is taken meanwhile", async () => {
    const { core } = setUp(false);
    const actions = createDocumentActions(core);
    const answer = deferredOpens();
    const opening = actions.openDocumentUnchecked("/d/b.md");
    actions.updateDocumentFromRichEditor({ ...core.holders.currentDocument!, source: "typed" });
    answer("/d/b.md");
    await opening;
    expect(core.holders.currentDocument).toMatchObject({ path: "/d/a.md", source: "typed", dirty: true });
  });

  it("keeps a save's identity, and its clean state, against a rendering made before the save", async () => {
    const { core } = setUp(false);
    const actions = createDocumentActions(core);
    const doc = core.holders.currentDocument!;
    expect(actions.updateDocumentFromRichEditor({ ...doc, source: "# A\n\ntyped\n", revision: 0 })).toBe(1);
    bridge.answers.set("save_document", () => ({
      ...doc, source: "# A\n\ntyped\n", line_ending: "CRLF", modified_at: 2, source_hash: "new", dirty: false,
    }));
    await actions.saveDocument();
    expect(core.holders.currentDocument).toMatchObject({ revision: 1, saved_revision: 1, dirty: false, source_hash: "new" });
    // The rendering of the revision the save wrote is taken; one of an older revision is not.
    actions.updateDocumentFromRichEditor({ ...doc, source: "# A\n\ntyped\n", html: "<p>typed</p>", revision: 1 });
    actions.updateDocumentFromRichEditor({ ...core.holders.currentDocument!, html: "<p>x</p>", revision: 0 });
    expect(core.holders.currentDocument).toMatchObject({
      source: "# A\n\ntyped\n", html: "<p>typed</p>", dirty: false, modified_at: 2, source_hash: "new",
    });
    // Typing on builds on the saved file's identity.
    expect(actions.updateDocumentFromRichEditor({ ...doc, source: "# A\n\ntyped more\n", revision: 1 })).toBe(2);
    expect(core.holders.currentDocument).toMatchObject({
      source: "# A\n\ntyped more\n", dirty: true, modified_at: 2, source_hash: "new", line_ending: "CRLF",
      revision: 2, saved_revision: 1,
    });
  });

  it("a CRLF document's text in line feeds is the same text: no new revision from an editor or a save's answer", async () => {
    const { core } = setUp(false);
    const actions = createDocumentActions(core);
    actions.replaceCurrentDocument({ ...core.holders.currentDocument!, source: "# A\r\n\r\nb\r\n", line_ending: "CRLF", dirty: false });
    const opened = core.holders.currentDocument!.revision!;
    // The panel typed and took its keys back before its commit: its text is the file's, in line feeds.
    expect(actions.updateDocumentFromSourcePanel({ ...core.holders.currentDocument!, source: "# A\n\nb\n", revision: opened }))
      .toBe(opened);
    expect(core.holders.currentDocument).toMatchObject({ revision: opened, dirty: false });
    // Nor is its draft of that text an uncommitted edit (that would keep the rich editor from taking keys).
    const panelDirty: boolean[] = [];
    core.setSourcePanelDirty = (dirty) => panelDirty.push(dirty);
    actions.updateSourcePanelDraft({ documentId: core.holders.currentDocument!.id, source: "# A\n\nb\n", editorValidationError: null, revision: opened });
    actions.updateSourcePanelDraft(null);
    expect(panelDirty).toEqual([false, false]);
    // A save of an edit reads back in CRLF: still the revision it wrote, so no surface takes it anew.
    const typed = actions.updateDocumentFromRichEditor({ ...core.holders.currentDocument!, source: "# A\n\nb!\n", revision: opened });
    bridge.answers.set("save_document", () => ({
      ...core.holders.currentDocument!, source: "# A\r\n\r\nb!\r\n", modified_at: 2, source_hash: "new", dirty: false,
    }));
    await actions.saveDocument();
    expect(core.holders.currentDocument).toMatchObject({ revision: typed, saved_revision: typed, dirty: false });
  });

  it("an edit made on an older revision is carried onto the newer text, and the editor is told to take that", () => {
    const { core } = setUp(false);
    const actions = createDocumentActions(core);
    actions.replaceCurrentDocument({ ...core.holders.currentDocument!, source: "one\n\ntwo\n" });
    const base = core.holders.currentDocument!.revision!;
    expect(actions.updateDocumentFromRichEditor({ ...core.holders.currentDocument!, source: "one!\n\ntwo\n", revision: base }))
      .toBe(base + 1);
    // The panel's commit was typed on the text before the rich edit.
    expect(actions.updateDocumentFromSourcePanel({ ...core.holders.currentDocument!, source: "one\n\ntwo?\n", revision: base }))
      .toBe(base);
    expect(core.holders.currentDocument).toMatchObject({ source: "one!\n\ntwo?\n", revision: base + 2, dirty: true });
  });

  it("ignores an update that only turns dirty on for an unchanged clean document", () => {
    const { core } = setUp(false);
    const actions = createDocumentActions(core);
    const before = core.holders.currentDocument!;
    actions.updateDocumentFromRichEditor({ ...before, dirty: true });
    expect(core.holders.currentDocument).toBe(before);
  });
});

describe("what a save takes after the source panel", () => {
  it("a rendering of the revision before the panel's commit changes nothing; the rich editor's flushed keys count", () => {
    const { core } = setUp(false);
    const actions = createDocumentActions(core);
    const doc = core.holders.currentDocument!;
    expect(actions.updateDocumentFromSourcePanel({ ...doc, source: "- item\n", revision: 0 })).toBe(1);
    // The rich editor's rendering of revision 0, and its snapshot, which reports nothing new.
    actions.updateDocumentFromRichEditor({ ...core.holders.currentDocument!, html: "<p>x</p>", revision: 0 });
    actions.updateEditorSourceSnapshot(() => ({ source: "* item\n", editorValidationError: null, dirty: false }));
    expect(actions.live()).toMatchObject({ source: "- item\n", html: doc.html });
    // A rich edit on the panel's text, and keys it hands over when the save reads it.
    expect(actions.updateDocumentFromRichEditor({ ...doc, source: "* item\n* more\n", revision: 1 })).toBe(2);
    actions.updateEditorSourceSnapshot(() => {
      actions.updateDocumentFromRichEditor({ ...doc, source: "* item\n* more!\n", revision: 2 });
      return { source: "* item\n* more!\n", editorValidationError: null, dirty: true };
    });
    expect(actions.live()?.source).toBe("* item\n* more!\n");
  });
});
