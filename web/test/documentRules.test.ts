import { describe, expect, it } from "vitest";
import {
  atRevision,
  bytesReplacedByOwnSave,
  createUntitledDocument,
  defaultEmbeddedExportPath,
  defaultSavePath,
  documentIdentity,
  documentMetrics,
  fileNameOfPath,
  hasUnsavedChanges,
  isEmptyUntitled,
  markdownPaths,
  rebaseEdit,
  sameIdentity,
  type DocumentRecord,
} from "../src/index/document/documentRules";

const doc = (fields: Partial<DocumentRecord> = {}): DocumentRecord => ({
  ...createUntitledDocument(1),
  id: "d1",
  path: "/d/a.md",
  title: "a.md",
  source: "text",
  ...fields,
});
const draft = (source: string, documentId = "d1") => ({ documentId, source, editorValidationError: null });

describe("document rules", () => {
  it("makes the untitled document", () => {
    const u = createUntitledDocument(1700000000123);
    expect(u).toMatchObject({ id: "untitled-1700000000123", path: null, title: "Untitled.md", line_ending: "LF",
      encoding: "Utf8", dirty: false, editor_validation_error: null });
    expect(isEmptyUntitled({ ...u, dirty: true })).toBe(true);
    expect(isEmptyUntitled({ ...u, source: "x" })).toBe(false);
  });

  it.each([
    ["no document", null, null, false],
    ["a dirty document", doc({ dirty: true }), null, true],
    ["a draft with other text", doc(), draft("x"), true],
    ["a draft with the same text", doc(), draft("text"), false],
    ["a draft for another document", doc(), draft("x", "d2"), false],
    // The source editors hold line feeds only: a CRLF text drafted back unchanged is no change.
    ["a draft of a CRLF text in line feeds", doc({ source: "a\r\nb\r\n" }), draft("a\nb\n"), false],
    ["a draft of a CRLF text in line feeds, changed", doc({ source: "a\r\nb\r\n" }), draft("a\nb!\n"), true],
  ] as const)("unsaved changes: %s", (_, d, dr, expected) => {
    expect(hasUnsavedChanges(d, dr)).toBe(expected);
  });

  it("a record is dirty exactly when its revision is not the saved one", () => {
    expect(atRevision(doc(), 4, 4)).toMatchObject({ revision: 4, saved_revision: 4, dirty: false });
    expect(atRevision(doc({ dirty: false }), 5, 4)).toMatchObject({ revision: 5, dirty: true });
    expect(atRevision(doc({ dirty: true }), 3, 3).dirty).toBe(false);
  });

  it("compares identities on id, path and revision", () => {
    const a = documentIdentity(doc({ revision: 2 }));
    expect(sameIdentity(a, documentIdentity(doc({ revision: 2, dirty: true, html: "<p>x</p>", source: "same revision" })))).toBe(true);
    for (const change of [{ id: "d2" }, { path: null }, { revision: 3 }])
      expect(sameIdentity(a, documentIdentity(doc({ revision: 2, ...change })))).toBe(false);
    expect(sameIdentity(null, null)).toBe(true);
    expect(sameIdentity(a, null)).toBe(false);
  });

  it.each([
    [{ path: null, title: "Report.md" }, "Report.md", "Report-embedded.md"],
    [{ path: null, title: "Untitled.md" }, "Untitled.md", "Untitled-embedded.md"],
    [{ path: null, title: "" }, "Untitled.md", "Untitled-embedded.md"],
    [{ path: null, title: ".md" }, "Untitled.md", "Untitled-embedded.md"],
    [{ path: null, title: "notes" }, "notes.md", "notes-embedded.md"],
    [{ path: null, title: "Notes.MARKDOWN" }, "Notes.md", "Notes-embedded.md"],
    [{ path: "/home/u/saved.md", title: "saved.md" }, "/home/u/saved.md", "/home/u/saved-embedded.md"],
    [{ path: "C:\\docs\\Report.md", title: "Report.md" }, "C:\\docs\\Report.md", "C:\\docs\\Report-embedded.md"],
    [{ path: "/a/b.tar.gz", title: "b.tar.gz" }, "/a/b.tar.gz", "/a/b.tar-embedded.md"],
    [{ path: "/a.b/c", title: "c" }, "/a.b/c", "/a.b/c-embedded.md"],
  ])("default save paths of %j", (d, save, embedded) => {
    expect(defaultSavePath(d)).toBe(save);
    expect(defaultEmbeddedExportPath(d)).toBe(embedded);
  });

  it("keeps Markdown paths in order without later duplicates; names files", () => {
    expect(markdownPaths(["/a.md", "/b.PDF", "/c.Markdown", "/a.md", "/d.mdown", "/e.MKD", "/f.txt", "/a.md.bak"]))
      .toEqual(["/a.md", "/c.Markdown", "/d.mdown", "/e.MKD"]);
    expect(fileNameOfPath("C:\\docs\\ Report.md ")).toBe("Report.md");
    expect(fileNameOfPath("/d/")).toBe("document");
  });

  it("counts the document metrics", () => {
    const m = documentMetrics({
      ...doc(),
      source: "```mermaid\n```\n``` Math\n```\n$a$ \\$ $$b$$",
      html: '<IMG src=x><img/><imgx><table><TABLE class="t">',
      headings: [{ level: 1, text: "h", line: 1, children: [] }] as never,
    });
    expect(m).toMatchObject({ headingCount: 1, imageCount: 2, tableCount: 2, mermaidCount: 1, mathBlockCount: 1,
      inlineMathApproxCount: 4 });
  });
});

describe("a save over a file read with U+FFFD", () => {
  it.each([
    ["its own file", { path: "/d/a.md", replaced_bytes: 3 }, 3],
    ["a file read whole", { path: "/d/a.md" }, 0],
    ["an untitled document", { path: null, replaced_bytes: 3 }, 0],
  ] as const)("%s", (_n, fields, bytes) => {
    expect(bytesReplacedByOwnSave(doc(fields))).toBe(bytes);
  });
});

// An edit made on an older revision, carried onto the text the window has now.
describe("rebasing an edit", () => {
  it.each([
    ["the other change came before it", "one two three", "ONE two three", "one two three!", "ONE two three!"],
    ["the other change came after it", "one two three", "one two THREE", "one 2 three", "one 2 THREE"],
    ["both inserted at one place: theirs, then ours", "ab", "aXb", "aYb", "aXYb"],
    ["an insertion next to a replacement", "one two", "one two!", "one 2", "one 2!"],
    ["nothing changed meanwhile", "abc", "abc", "abXc", "abXc"],
    ["overlapping changes: the edit, the newer keys", "one two three", "one TWO three", "one tw three", "one tw three"],
    ["the text it was made on is no longer known", undefined, "anything", "the edit", "the edit"],
    ["a source editor's edit of a CRLF text, in line feeds", "a\r\nb\r\nc\r\n", "a\r\nb\r\nC\r\n", "a!\nb\nc\n", "a!\nb\nC\n"],
  ] as const)("%s", (_n, base, current, edit, want) => {
    expect(rebaseEdit(base, current, edit)).toBe(want);
  });
});
