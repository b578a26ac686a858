import { describe, expect, it } from "vitest";
import {
  INITIAL_FILE_BROWSER_STATE,
  applyDirectory,
  foldersFirst,
  withNewRoot,
  type FileBrowserDirectory,
  type FileBrowserEntry,
} from "../../src/window/panels/fileBrowserState";

const entry = (name: string, kind: FileBrowserEntry["kind"]): FileBrowserEntry => ({ id: "e-" + name, name, path: "/r/" + name, kind });
const dir = (id: string, names: string[] = []): FileBrowserDirectory => ({
  id,
  name: id,
  path: "/" + id,
  parent_available: true,
  entries: names.map((n) => entry(n, "markdown")),
});

describe("file browser tree", () => {
  it("lists folders first, keeping the host order in each group", () => {
    const list = [entry("b.md", "markdown"), entry("z", "directory"), entry("a.md", "markdown"), entry("c", "directory")];
    expect(foldersFirst(list).map((e) => e.name)).toEqual(["z", "c", "b.md", "a.md"]);
  });

  it("a new root resets everything; a cancelled choice changes nothing", () => {
    const s = { ...withNewRoot(dir("r"), INITIAL_FILE_BROWSER_STATE), openFolders: ["x"] };
    expect(withNewRoot(null, s)).toBe(s);
    expect(withNewRoot(dir("q"), s)).toEqual({ root: dir("q"), childrenByEntryId: {}, openFolders: [], loadingFolders: [], loadingRoot: false });
  });

  it.each<[string, FileBrowserDirectory, "root" | "child" | "dropped"]>([
    ["the root is replaced", dir("r", ["new.md"]), "root"],
    ["a cached child is replaced under its entry key", dir("sub", ["new.md"]), "child"],
    ["an unknown directory is dropped", dir("other", ["new.md"]), "dropped"],
  ])("%s", (_n, incoming, where) => {
    const s = { ...withNewRoot(dir("r"), INITIAL_FILE_BROWSER_STATE), childrenByEntryId: { "e-sub": dir("sub") } };
    const next = applyDirectory(s, incoming);
    if (where === "root") expect(next.root).toEqual(incoming);
    if (where === "child") expect(next.childrenByEntryId).toEqual({ "e-sub": incoming });
    if (where === "dropped") expect(next).toBe(s);
  });

  it("drops every directory before a root is there", () => {
    expect(applyDirectory(INITIAL_FILE_BROWSER_STATE, dir("r"))).toBe(INITIAL_FILE_BROWSER_STATE);
  });
});
