import { describe, expect, it } from "vitest";
import {
  applyDraft,
  bytesReplacedBySave,
  createUntitledDocument,
  defaultEmbeddedExportPath,
  defaultSavePath,
  documentIdentity,
  documentMetrics,
  fileNameOfPath,
  hasUnsavedChanges,
  isEmptyUntitled,
  liveDocument,
  markdownPaths,
  onIdentityOf,
  sameIdentity,
  type DocumentRecord,
  type EditOrigin,
  type SourceSnapshot,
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
const snap = (s: SourceSnapshot, documentId = "d1") => ({ documentId, getSource: () => s });

describe("document rules", () => {
  it("makes the untitled document", () => {
    const u = createUntitledDocument(1700000000123);
    expect(u).toMatchObject({ id: "untitled-1700000000123", path: null, title: "Untitled.md", line_ending: "LF",
      encoding: "Utf8", dirty: false, editor_validation_error: null });
    expect(isEmptyUntitled({ ...u, dirty: true })).toBe(true);
    expect(isEmptyUntitled({ ...u, source: "x" })).toBe(false);
  });

  it.each([
    ["a draft for another document changes nothing", doc(), draft("new", "d2"), "text", false],
    ["a draft with other text dirties", doc(), draft("new"), "new", true],
    ["a draft with the same text keeps it clean", doc(), draft("text"), "text", false],
    ["a dirty document stays dirty", doc({ dirty: true }), draft("text"), "text", true],
  ])("draft applied: %s", (_, d, dr, source, dirty) => {
    expect(applyDraft(d, dr)).toMatchObject({ source, dirty });
  });

  it.each([
    ["no document", null, null, null, false],
    ["a dirty document", doc({ dirty: true }), null, null, true],
    ["a draft with other text", doc(), draft("x"), null, true],
    ["a draft for another document", doc(), draft("x", "d2"), null, false],
    ["a snapshot of another document", doc(), null, snap({ source: "x", editorValidationError: null, dirty: true }, "d2"), false],
    ["a dirty snapshot with other text", doc(), null, snap({ source: "x", editorValidationError: null, dirty: true }), true],
    ["a dirty snapshot with the same text", doc(), null, snap({ source: "text", editorValidationError: null, dirty: true }), false],
    ["a clean snapshot with other text", doc(), null, snap({ source: "x", editorValidationError: null, dirty: false }), false],
    ["a dirty snapshot with a new validation error", doc(), null,
      snap({ source: "text", editorValidationError: "editorInvalidMarkdown", dirty: true }), true],
  ] as const)("unsaved changes: %s", (_, d, dr, s, expected) => {
    expect(hasUnsavedChanges(d, dr, s)).toBe(expected);
  });

  it.each<[string, ReturnType<typeof draft> | null, ReturnType<typeof snap> | null, EditOrigin, string, boolean]>([
    ["a differing draft wins over the snapshot", draft("drafted"), snap({ source: "rich", editorValidationError: null, dirty: true }), "rich", "drafted", true],
    ["no snapshot: the document", null, null, "rich", "text", false],
    ["origin source keeps the document", null, snap({ source: "rich", editorValidationError: null, dirty: true }), "source", "text", false],
    ["origin system and a clean snapshot keep the document", null, snap({ source: "rich", editorValidationError: null }), "system", "text", false],
    ["origin rich takes the snapshot", null, snap({ source: "rich", editorValidationError: null }), "rich", "rich", true],
    ["origin system and a dirty snapshot take it", null, snap({ source: "rich", editorValidationError: null, dirty: true }), "system", "rich", true],
  ])("live document: %s", (_, dr, s, origin, source, dirty) => {
    expect(liveDocument(doc(), dr, s, origin)).toMatchObject({ source, dirty });
  });

  it("compares identities on id, path, source and validation error", () => {
    const a = documentIdentity(doc());
    expect(sameIdentity(a, documentIdentity(doc({ dirty: true, html: "<p>x</p>" })))).toBe(true);
    for (const change of [{ id: "d2" }, { path: null }, { source: "x" }, { editor_validation_error: "editorInvalidMarkdown" as const }])
      expect(sameIdentity(a, documentIdentity(doc(change)))).toBe(false);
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
    ["its own file", { path: "/d/a.md", replaced_bytes: 3 }, "/d/a.md", 3],
    ["a copy elsewhere", { path: "/d/a.md", replaced_bytes: 3 }, "/d/b.md", 0],
    ["a file read whole", { path: "/d/a.md" }, "/d/a.md", 0],
    ["an untitled document", { path: null, replaced_bytes: 3 }, "/d/a.md", 0],
  ] as const)("%s", (_n, fields, target, bytes) => {
    expect(bytesReplacedBySave(doc(fields), target)).toBe(bytes);
  });

  it("an edit older than the save takes the saved file's loss, which is none", () => {
    const saved = doc({ path: "/d/a.md", source_hash: "h2" });
    const edit = doc({ path: "/d/a.md", source: "late", replaced_bytes: 3 });
    expect(onIdentityOf(edit, saved).replaced_bytes).toBeUndefined();
    expect(onIdentityOf(edit, saved).source).toBe("late");
  });
});
