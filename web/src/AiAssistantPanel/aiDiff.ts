// The word-level difference the review card shows between the selection and the answer.
import { AI_DIFF_TOKEN_LIMIT } from "./aiRequest";

export type DiffKind = "same" | "removed" | "added";
export interface DiffSegment {
  kind: DiffKind;
  text: string;
}

const tokens = (text: string): string[] => text.match(/\s+|\S+/g) ?? [];

function rawDiff(a: string[], b: string[]): DiffSegment[] {
  const n = a.length;
  const m = b.length;
  const width = m + 1;
  // lcs[i * width + j]: the longest common subsequence of a[i..] and b[j..].
  const lcs = new Int32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      lcs[i * width + j] = a[i] === b[j] ? lcs[(i + 1) * width + j + 1] + 1 : Math.max(lcs[(i + 1) * width + j], lcs[i * width + j + 1]);
    }
  }
  const out: DiffSegment[] = [];
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] === b[j]) {
      out.push({ kind: "same", text: a[i++] });
      j++;
    } else if (i < n && (j >= m || lcs[(i + 1) * width + j] >= lcs[i * width + j + 1])) {
      out.push({ kind: "removed", text: a[i++] });
    } else {
      out.push({ kind: "added", text: b[j++] });
    }
  }
  return out;
}

function join(segments: DiffSegment[]): DiffSegment[] {
  const out: DiffSegment[] = [];
  for (const s of segments) {
    if (s.text === "") continue;
    const last = out[out.length - 1];
    if (last && last.kind === s.kind && !last.text.includes("\n") && !s.text.includes("\n")) last.text += s.text;
    else out.push({ ...s });
  }
  return out;
}

// Whitespace is never shown as a change: it folds into the text around it.
function foldWhitespace(segments: DiffSegment[]): DiffSegment[] {
  const out: DiffSegment[] = [];
  for (const s of segments) {
    if (s.kind === "same" || s.text.trim() !== "") {
      out.push(s);
      continue;
    }
    const text = s.text.replace(/\r\n?/g, "\n").replace(/\n(?:[ \t]*\n)+/g, "\n");
    const prev = out[out.length - 1];
    if (prev && prev.text.endsWith(text)) continue;
    if (prev && prev.kind === "same") prev.text += text;
    else out.push({ kind: "same", text });
  }
  return out;
}

export function diffWords(before: string, after: string): DiffSegment[] {
  if (before === after) return after === "" ? [] : [{ kind: "same", text: after }];
  if (before === "") return after === "" ? [] : [{ kind: "same", text: after }];
  const a = tokens(before);
  const b = tokens(after);
  if (a.length + b.length > AI_DIFF_TOKEN_LIMIT) {
    return [{ kind: "removed" as const, text: before }, { kind: "added" as const, text: after }].filter((s) => s.text !== "");
  }
  return foldWhitespace(join(rawDiff(a, b)));
}
