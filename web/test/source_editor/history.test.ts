import { describe, expect, it } from "vitest";
import { SourceHistory } from "../../src/source_editor/history";

describe("history", () => {
  it("keeps 100 entries of 150 keystrokes; 99 undos reach the text after the 51st", () => {
    const h = new SourceHistory("");
    let text = "";
    for (let i = 0; i < 150; i++) h.push((text += "k"));
    expect(h.size).toBe(100);
    let shown = h.current;
    for (let i = 0; i < 99; i++) shown = h.undo() ?? shown;
    expect(shown).toBe("k".repeat(51));
    expect(h.undo()).toBeNull();
  });

  it("keeps only the newest of two texts over 2,000,000 characters", () => {
    const big = "a".repeat(1_200_000);
    const h = new SourceHistory(big);
    h.push(big + "b");
    expect(h.size).toBe(1);
    expect(h.undo()).toBeNull();
    expect(h.current).toBe(big + "b");
  });

  it.each([
    ["an equal text is no entry", ["a", "a"], [], "a", 2],
    ["typing after an undo drops the redo entries", ["a", "b"], ["undo", "push:c", "redo"], "c", 3],
    ["undo then redo returns", ["a", "b"], ["undo", "undo", "redo", "redo", "redo"], "b", 3],
  ])("%s", (_, pushes, steps, current, size) => {
    const h = new SourceHistory("");
    for (const p of pushes) h.push(p);
    for (const s of steps) {
      if (s === "undo") h.undo();
      else if (s === "redo") h.redo();
      else h.push(s.slice(5));
    }
    expect(h.current).toBe(current);
    expect(h.size).toBe(size);
  });

  it("a reset starts from one entry", () => {
    const h = new SourceHistory("a");
    h.push("b");
    h.reset("c");
    expect([h.size, h.current, h.undo()]).toEqual([1, "c", null]);
  });
});
