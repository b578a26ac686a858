// The Markdown reader's batch of edits to its list of events, in place of its own (the build maps the package's
// name here). Same interface and the same resulting list; what differs is `consume`: the reader's own copied the
// whole list out and back on every call, and the reader calls it for every container it closes, over the events of
// the whole document so far, so a long list of nested items took time in the square of its length. Here only the
// events from the first edit on are moved.
import type { Event } from "micromark-util-types";

type Change = [at: number, remove: number, add: Event[]];

export class EditMap {
  // Changes by index, so `add` does not scan `map`.
  index = new Map<number, Change>();
  map: Change[] = [];

  add(index: number, remove: number, add: Event[]): void {
    addChange(this, index, remove, add, false);
  }

  // Puts `add` before the additions already at `index`, instead of after them.
  addBefore(index: number, remove: number, add: Event[]): void {
    addChange(this, index, remove, add, true);
  }

  consume(events: Event[]): void {
    this.map.sort((a, b) => a[0] - b[0]);
    if (this.map.length === 0) return;
    // From the last change to the first: the events after it and what it adds are set aside, and the list cut
    // back to where it starts. What is left is the list before the first change, which stays where it is.
    const pieces: Event[][] = [];
    for (let i = this.map.length - 1; i >= 0; i--) {
      const [at, remove, add] = this.map[i];
      pieces.push(events.slice(at + remove), add);
      events.length = at;
    }
    for (let piece = pieces.pop(); piece; piece = pieces.pop()) {
      for (const event of piece) events.push(event);
    }
    this.map.length = 0;
    this.index.clear();
  }
}

function addChange(edits: EditMap, at: number, remove: number, add: Event[], before: boolean): void {
  if (remove === 0 && add.length === 0) return;
  const existing = edits.index.get(at);
  if (existing) {
    existing[1] += remove;
    if (before) {
      add.push(...existing[2]);
      existing[2] = add;
    } else {
      existing[2].push(...add);
    }
    return;
  }
  const change: Change = [at, remove, add];
  edits.map.push(change);
  edits.index.set(at, change);
}
