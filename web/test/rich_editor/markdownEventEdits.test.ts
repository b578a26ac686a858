import { describe, expect, it, vi } from "vitest";
import { fromMarkdown } from "mdast-util-from-markdown";
import type { Event } from "micromark-util-types";
// The reader's own batch, by its file: the package's name is mapped to ours.
import { EditMap as ReaderEditMap } from "../../node_modules/micromark-util-edit-map/index.js";
import { EditMap } from "../../src/rich_editor/markdownEventEdits";

function random(seed: number) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

// Stand-ins for events: only their identity and order matter to the batch.
const events = (from: number, count: number) => Array.from({ length: count }, (_, i) => ({ n: from + i }) as unknown as Event);

describe("the Markdown reader's batch of event edits", () => {
  it("leaves the same list as the reader's own after seeded batches", () => {
    const seed = Date.now() % 100_000;
    const next = random(seed);
    for (let round = 0; round < 500; round++) {
      const start = events(0, Math.floor(next() * 40));
      const ours = [...start];
      const theirs = [...start];
      const a = new EditMap();
      const b = new ReaderEditMap();
      let added = 1000;
      for (let k = Math.floor(next() * 6); k > 0; k--) {
        const at = Math.floor(next() * (start.length + 1));
        const remove = Math.floor(next() * 4);
        const add = events(added, Math.floor(next() * 3));
        added += 10;
        const before = next() < 0.3;
        (before ? a.addBefore : a.add).call(a, at, remove, [...add]);
        (before ? b.addBefore : b.add).call(b, at, remove, [...add]);
      }
      a.consume(ours);
      b.consume(theirs);
      expect(ours, `seed ${seed}, round ${round}`).toEqual(theirs);
      expect(a.map).toEqual([]);
    }
  });

  it("is the one the reader uses", () => {
    // A nested list closes a container at every item, which is where the reader batches its edits.
    const consume = vi.spyOn(EditMap.prototype, "consume");
    try {
      const tree = fromMarkdown("* a\n  * b\n* c\n  * d\n\ntext\n");
      expect(tree.children.map((c) => c.type)).toEqual(["list", "paragraph"]);
      expect(consume).toHaveBeenCalled();
    } finally {
      consume.mockRestore();
    }
  });
});
