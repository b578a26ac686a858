import { describe, expect, it } from "vitest";
import { parseFrontMatterEntries } from "../../src/EditorScreen/frontMatterEntries";
import { classifyLinkTarget, hasOpenModifier, popoverPosition } from "../../src/EditorScreen/linkFollowing";
import { chooseSurface, takeSourceSnapshot } from "../../src/EditorScreen/surfaceChoice";
import type { DocumentRecord } from "../../src/index/document/documentRules";

const record = (source: string, fields: Partial<DocumentRecord> = {}): DocumentRecord => ({
  id: "d1", path: "/notes/a.md", title: "a.md", source, source_hash: "h", modified_at: 1, line_ending: "LF",
  encoding: "Utf8", dirty: false, html: "<p>x</p>", headings: [], blocks: [], ...fields,
});

describe("front-matter entries", () => {
  it.each([
    ["a bracketed list drops quotes and empty items", "---\ntags: [one, \"two\", , three]\n---\n", [{ kind: "list", key: "tags", values: ["one", "two", "three"] }]],
    ["an empty bracket is an empty list", "---\ntags: []\n---\n", [{ kind: "list", key: "tags", values: [] }]],
    ["a quoted value loses its quotes", "---\ntitle: 'Hello: world'\n---\n", [{ kind: "scalar", key: "title", value: "Hello: world" }]],
    ["indented keys summarise a complex value", "---\nauthor:\n  name: Kim\n  mail: k@x.org\n---\n", [{ kind: "complex", key: "author", summary: "name, mail" }]],
    ["nothing after the key and no lines", "---\nempty:\n---\n", [{ kind: "complex", key: "empty", summary: "YAML" }]],
    ["a block list", "---\nitems:\n  - a\n  - \"b\"\n\n---\n", [{ kind: "list", key: "items", values: ["a", "b"] }]],
    ["source order, CRLF", "---\r\nb: 2\r\na: 1\r\n---\r\n", [{ kind: "scalar", key: "b", value: "2" }, { kind: "scalar", key: "a", value: "1" }]],
    ["no closing line", "---\ntitle: x\n", []],
    ["not front matter", "title: x\n---\n", []],
    ["a lone quote stays", "---\nq: \"\n---\n", [{ kind: "scalar", key: "q", value: "\"" }]],
  ])("%s", (_name, text, entries) => {
    expect(parseFrontMatterEntries(text)).toEqual(entries);
  });
});

describe("surface choice", () => {
  const base = {
    sourceLocked: false, lastInvalidRevision: null, lastEditorRevision: null, loadError: null, storedValidationError: null,
  } as const;
  const big = "# T\n\n" + "a".repeat(1_000_001) + "\n";
  const many = Array.from({ length: 10_001 }, (_, i) => (i % 2 ? "* " : "- [x] ") + "item\n").join("");
  const raw = "# T\n\n<div>x</div>\n";
  const fence = "# T\n\n```js\nlet a;\n";
  it.each([
    ["plain Markdown: rich, editable", record("# T\n"), base, { useFallback: false, richReadOnly: false, syntax: false }],
    ["locked source: rich, read-only", record("# T\n"), { ...base, sourceLocked: true }, { useFallback: false, richReadOnly: true, syntax: false }],
    ["unclosed fence: rich, read-only, with the issue", record(fence), base, { useFallback: false, richReadOnly: true, syntax: true }],
    ["raw HTML: fallback", record(raw), base, { useFallback: true, richReadOnly: false, syntax: false }],
    ["raw HTML the editor just produced: stays rich", record(raw, { dirty: true, revision: 4 }), { ...base, lastInvalidRevision: 4 }, { useFallback: false, richReadOnly: false, syntax: false }],
    ["the same source, saved since: fallback", record(raw, { dirty: false, revision: 4 }), { ...base, lastInvalidRevision: 4 }, { useFallback: true, richReadOnly: false, syntax: false }],
    ["the same source, written elsewhere since: fallback", record(raw, { dirty: true, revision: 5 }), { ...base, lastInvalidRevision: 4 }, { useFallback: true, richReadOnly: false, syntax: false }],
    ["a load error: fallback", record("# T\n"), { ...base, loadError: "boom" }, { useFallback: true, richReadOnly: false, syntax: false }],
    ["too long when opened: fallback", record(big), base, { useFallback: true, richReadOnly: false, syntax: false }],
    ["too long, written so by the editor: stays rich", record(big, { dirty: true, revision: 7 }), { ...base, lastEditorRevision: 7 }, { useFallback: false, richReadOnly: false, syntax: false }],
    ["and after its save", record(big, { dirty: false, revision: 7 }), { ...base, lastEditorRevision: 7 }, { useFallback: false, richReadOnly: false, syntax: false }],
    ["too many blocks, written so by the editor: stays rich", record(many, { dirty: true, revision: 7 }), { ...base, lastEditorRevision: 7 }, { useFallback: false, richReadOnly: false, syntax: false }],
    ["too long, changed since elsewhere: fallback", record(big + "x", { dirty: true, revision: 8 }), { ...base, lastEditorRevision: 7 }, { useFallback: true, richReadOnly: false, syntax: false }],
    ["raw HTML is kept only by the invalid rule, not by being the editor's", record(raw, { dirty: true, revision: 7 }), { ...base, lastEditorRevision: 7 }, { useFallback: true, richReadOnly: false, syntax: false }],
    ["an editor load error wins: fallback", record(big, { dirty: true, revision: 7 }), { ...base, lastEditorRevision: 7, loadError: "boom" }, { useFallback: true, richReadOnly: false, syntax: false }],
  ])("%s", (_name, doc, input, want) => {
    const c = chooseSurface({ document: doc, ...input });
    expect({ useFallback: c.useFallback, richReadOnly: c.richReadOnly, syntax: c.syntaxIssue !== null }).toEqual(want);
  });

  it("issue lines count document lines, front matter included", () => {
    const c = chooseSurface({ document: record("---\ntitle: x\n---\n# T\n\n<div>x</div>\n"), ...base });
    expect(c.issueLine).toBe(6);
    expect(c.note).toEqual({ key: "editorSourceFallback", issue: { line: 6, snippet: "<div>x</div>" }, loadError: null });
    expect(c.body.startsWith("# T")).toBe(true);
  });

  it.each([
    ["stored validation error first, no detail", { storedValidationError: "editorInvalidMarkdown" as const, loadError: "boom" }, { key: "editorInvalidMarkdown", issue: null, loadError: "boom" }],
    ["load error with its text", { loadError: "boom" }, { key: "editorLoadFallback", issue: null, loadError: "boom" }],
  ])("fallback note: %s", (_name, input, note) => {
    expect(chooseSurface({ document: record(raw), ...base, ...input }).note).toEqual(note);
  });

  it("a large document falls back with the size note", () => {
    const c = chooseSurface({ document: record("a".repeat(1_000_001)), ...base });
    expect(c.note).toEqual({ key: "editorLargeFileFallback", issue: null, loadError: null });
    expect(c.viewOnly).toBe(false);
  });

  it.each([
    ["2,000,000 characters stay editable", "a".repeat(2_000_000), false],
    ["one more is shown read-only, with the same note", "a".repeat(2_000_001), true],
    ["also when raw HTML sent it to the fallback", "<div>x</div>\n" + "a".repeat(2_000_000), true],
    ["not when embedded images keep it rich", "![i](data:image/png;base64," + "A".repeat(2_000_001) + ")", false],
  ])("a huge document: %s", (_name, source, viewOnly) => {
    const c = chooseSurface({ document: record(source), ...base });
    expect(c.viewOnly).toBe(viewOnly);
    if (viewOnly) expect(c.note?.key).toMatch(/^editor(LargeFile|Source)Fallback$/);
  });
});

describe("source snapshot", () => {
  const doc = record("---\nt: 1\n---\nold\n", { editor_validation_error: "editorInvalidMarkdown" });
  it.each([
    ["no editor: the document's own", { kind: "none" } as const, { source: doc.source, editorValidationError: "editorInvalidMarkdown" }],
    ["fallback: its text", { kind: "fallback", text: "typed" } as const, { source: "typed", editorValidationError: null }],
  ])("%s", (_name, editor, want) => {
    expect(takeSourceSnapshot(doc, editor)).toEqual(want);
  });
});

describe("link following", () => {
  it.each([
    ["#top", "/d/a.md", null],
    ["  ", "/d/a.md", null],
    ["https://example.org/x", null, "external"],
    ["mailto:a@b.org", null, "external"],
    ["other.md", "/d/a.md", "markdown"],
    ["sub/other.markdown#part", "/d/a.md", "markdown"],
    ["other.md", null, null],
    ["../up.md", "/d/a.md", null],
    ["/etc/x.md", "/d/a.md", null],
    ["file:///etc/x.md", "/d/a.md", null],
    ["javascript:alert(1)", "/d/a.md", null],
    ["picture.png", "/d/a.md", null],
  ])("%s (path %s) -> %s", (target, path, kind) => {
    expect(classifyLinkTarget(target, path)).toBe(kind);
  });

  it.each([
    [{ metaKey: true, ctrlKey: false }, true, true],
    [{ metaKey: false, ctrlKey: true }, true, false],
    [{ metaKey: false, ctrlKey: true }, false, true],
    [{ metaKey: false, ctrlKey: false }, false, false],
  ])("modifier %o on mac=%s -> %s", (e, mac, want) => {
    expect(hasOpenModifier(e, mac)).toBe(want);
  });

  const link = (left: number, top: number, width = 40, height = 20) => ({ left, right: left + width, top, bottom: top + height });
  it.each([
    ["above the link", link(400, 300), 50, 1000, 800, { left: 280, top: 236, width: 280 }],
    ["below when above would cross the toolbar", link(400, 100), 50, 1000, 800, { left: 280, top: 128, width: 280 }],
    ["kept off the left edge", link(0, 300), 50, 1000, 800, { left: 8, top: 236, width: 280 }],
    ["kept off the right edge", link(980, 300), 50, 1000, 800, { left: 712, top: 236, width: 280 }],
    ["a narrow window", link(50, 300), 0, 200, 800, { left: 8, top: 236, width: 184 }],
    ["below the bottom limit is pulled up", link(400, 60, 40, 900), 50, 1000, 800, { left: 280, top: 736, width: 280 }],
    ["a window too small for anything", link(0, 0), 0, 10, 10, { left: 8, top: 8, width: 0 }],
  ])("popover %s", (_name, rect, toolbarBottom, w, h, want) => {
    expect(popoverPosition(rect, toolbarBottom, w, h)).toEqual(want);
  });
});
