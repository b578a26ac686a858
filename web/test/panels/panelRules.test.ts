import { describe, expect, it } from "vitest";
import type { Heading } from "../../src/index/native/records";
import { flattenHeadings, headingIndexForLine, recentDisplayFolder, recentDisplayTitle } from "../../src/window/panels/panelRules";

const h = (id: string, level: number, line: number, children: Heading[] = []): Heading => ({
  id,
  level,
  title: id,
  source_start: line,
  source_end: line,
  children,
});

describe("contents tree", () => {
  const tree = [h("a", 1, 1, [h("b", 2, 3, [h("c", 3, 5)]), h("d", 2, 7)]), h("e", 1, 9)];
  it("flattens in document order", () => {
    expect(flattenHeadings(tree).map((x) => x.id)).toEqual(["a", "b", "c", "d", "e"]);
  });
  it.each([
    [1, 0],
    [5, 2],
    [9, 4],
    [4, -1],
  ])("line %i is heading %i", (line, index) => {
    expect(headingIndexForLine(flattenHeadings(tree), line)).toBe(index);
  });
});

describe("recent documents", () => {
  it.each([
    [{ title: "Plan", path: "/a/b.md" }, "Plan"],
    [{ title: "Plan.MD", path: "/a/b.md" }, "Plan"],
    [{ title: "  ", path: "/a/notes.MD" }, "notes"],
    [{ title: null, path: "C:\\x\\draft.markdown" }, "draft"],
    [{ title: "", path: "/a/.md" }, ".md"],
    [{ title: "", path: "/a/ " }, "document"],
    [{ title: "", path: "/a/readme.txt" }, "readme.txt"],
  ])("title of %j is %s", (doc, title) => {
    expect(recentDisplayTitle(doc)).toBe(title);
  });
  it.each([
    ["/home/me/plan.md", "/home/me"],
    ["plan.md", ""],
    ["/plan.md", ""],
    ["/a/b/c/d/plan.md", "/a/b/c/d"],
    ["/a/b/c/d/e/plan.md", "/a/.../d/e"],
    ["C:\\Users\\me\\Documents\\notes\\plan.md", "/C:/.../Documents/notes"],
  ])("folder of %s is %s", (path, folder) => {
    expect(recentDisplayFolder(path)).toBe(folder);
  });
});
