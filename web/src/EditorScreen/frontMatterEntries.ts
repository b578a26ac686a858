// The front matter as the panel above the document lists it: one entry per top-level key, in source order. A
// reader for the common shapes only (scalars, flow and block lists); anything else is shown as a complex value.
export type FrontMatterEntry =
  | { kind: "scalar"; key: string; value: string }
  | { kind: "list"; key: string; values: string[] }
  | { kind: "complex"; key: string; summary: string };

const KEY_LINE = /^([A-Za-z_][A-Za-z0-9_.-]*):(.*)$/;
const LIST_ITEM = /^\s+-\s+(.*)$/;
const NESTED_KEY = /^\s+([A-Za-z_][A-Za-z0-9_.-]*):/;

export function unquote(text: string): string {
  const t = text.trim();
  if (t.length >= 2 && (t[0] === '"' || t[0] === "'") && t[t.length - 1] === t[0]) return t.slice(1, -1);
  return t;
}

function entryFor(key: string, value: string, continuation: string[]): FrontMatterEntry {
  if (value !== "") {
    if (value.startsWith("[") && value.endsWith("]")) {
      const values = value.slice(1, -1).split(",").map(unquote).filter((v) => v !== "");
      return { kind: "list", key, values };
    }
    return { kind: "scalar", key, value: unquote(value) };
  }
  const filled = continuation.filter((l) => l.trim() !== "");
  if (filled.length > 0 && filled.every((l) => LIST_ITEM.test(l))) {
    return { kind: "list", key, values: filled.map((l) => unquote(LIST_ITEM.exec(l)![1])) };
  }
  const keys = continuation.map((l) => NESTED_KEY.exec(l)?.[1]).filter((k): k is string => k !== undefined);
  return { kind: "complex", key, summary: keys.length > 0 ? keys.join(", ") : "YAML" };
}

export function parseFrontMatterEntries(text: string): FrontMatterEntry[] {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  if (lines[0] !== "---") return [];
  const close = lines.indexOf("---", 1);
  if (close < 0) return [];
  const inner = lines.slice(1, close);
  const entries: FrontMatterEntry[] = [];
  for (let i = 0; i < inner.length; i++) {
    const match = KEY_LINE.exec(inner[i]);
    if (!match) continue;
    let end = i + 1;
    while (end < inner.length && !KEY_LINE.test(inner[end])) end++;
    entries.push(entryFor(match[1], match[2].trim(), inner.slice(i + 1, end)));
    i = end - 1;
  }
  return entries;
}
