import { SOURCE_HISTORY_MAX_CHARS, SOURCE_HISTORY_MAX_ENTRIES } from "./constants";

// Whole texts, oldest first; `index` is the shown one. Memory is capped by count and by total length, except that
// the newest entry always survives.
export class SourceHistory {
  private entries: string[];
  private total: number;
  private index = 0;

  constructor(initial: string) {
    this.entries = [initial];
    this.total = initial.length;
  }

  get current(): string {
    return this.entries[this.index];
  }

  get size(): number {
    return this.entries.length;
  }

  get position(): number {
    return this.index;
  }

  reset(text: string): void {
    this.entries = [text];
    this.total = text.length;
    this.index = 0;
  }

  // Answers whether an entry was added.
  push(text: string): boolean {
    if (text === this.entries[this.index]) return false;
    for (let i = this.index + 1; i < this.entries.length; i++) this.total -= this.entries[i].length;
    this.entries.length = this.index + 1;
    this.entries.push(text);
    this.total += text.length;
    let drop = 0;
    while (
      this.entries.length - drop > 1 &&
      (this.entries.length - drop > SOURCE_HISTORY_MAX_ENTRIES || this.total > SOURCE_HISTORY_MAX_CHARS)
    ) {
      this.total -= this.entries[drop].length;
      drop++;
    }
    if (drop > 0) this.entries.splice(0, drop);
    this.index = this.entries.length - 1;
    return true;
  }

  // The entry to show, or null when there is nothing to step to.
  undo(): string | null {
    if (this.index === 0) return null;
    this.index--;
    return this.entries[this.index];
  }

  redo(): string | null {
    if (this.index >= this.entries.length - 1) return null;
    this.index++;
    return this.entries[this.index];
  }
}
