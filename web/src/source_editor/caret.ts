// Where a caret offset lands when its text is replaced by another: before the changed stretch it stays, after it it
// moves by the change in length, inside it it goes to the end of the new stretch.

export interface Stretch {
  prefix: number; // characters both texts start with
  suffix: number; // characters both texts end with, not overlapping the prefix
}

export function changedStretch(before: string, after: string): Stretch {
  const max = Math.min(before.length, after.length);
  let prefix = 0;
  while (prefix < max && before.charCodeAt(prefix) === after.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  while (
    suffix < max - prefix &&
    before.charCodeAt(before.length - 1 - suffix) === after.charCodeAt(after.length - 1 - suffix)
  )
    suffix++;
  return { prefix, suffix };
}

export function mapOffset(before: string, after: string, offset: number, stretch = changedStretch(before, after)) {
  const { prefix, suffix } = stretch;
  if (offset <= prefix) return Math.min(offset, after.length);
  if (offset >= before.length - suffix) return Math.max(prefix, offset + after.length - before.length);
  return after.length - suffix;
}
