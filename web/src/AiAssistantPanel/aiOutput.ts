// Tidying and validation of an AI answer before it is shown and before it may be applied.
import { findDisallowedHtml, findHtmlComment, findUnclosedFence, isSafeLink } from "../rich_editor/editRules";

const FENCE = /^[ \t]{0,3}(?:```|~~~)/;
const HEADING = /^[ \t]{0,3}#{1,6}[ \t]+/;
const LIST_ITEM = /^([ \t]*)([-+*]|\d+[.)])([ \t]+)(?:\[([ xX])\][ \t]+)?/;
const blank = (line: string) => line.trim() === "";

export function collapseAiBlankLines(text: string): string {
  const lines = text.replace(/\r\n?/g, "\n").trim().split("\n");
  const kept: string[] = [];
  let inFence = false;
  let lastNonBlank: string | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (FENCE.test(line)) {
      inFence = !inFence;
      kept.push(line);
      lastNonBlank = line;
      continue;
    }
    if (!inFence && blank(line)) {
      if (kept.length > 0 && blank(kept[kept.length - 1])) continue;
      if (lastNonBlank !== null && (HEADING.test(lastNonBlank) || LIST_ITEM.test(lastNonBlank))) {
        const next = lines.slice(i + 1).find((l) => !blank(l));
        if (next !== undefined && LIST_ITEM.test(next)) continue;
      }
    }
    kept.push(line);
    if (!blank(line)) lastNonBlank = line;
  }
  return kept.join("\n").trim();
}

function listPrefix(line: string): string {
  const m = LIST_ITEM.exec(line)!;
  return m[1] + m[2] + m[3] + (m[4] !== undefined ? "[" + m[4] + "] " : "");
}

// An answer to a selection of list items keeps them list items, each with the prefix of the matching line.
export function normalizeAiOutput(output: string, selection: string): string {
  const tidied = collapseAiBlankLines(output);
  const selected = selection.replace(/\r\n?/g, "\n").split("\n").filter((l) => !blank(l));
  const lines = tidied.split("\n").filter((l) => !blank(l));
  if (selected.length === 0 || !selected.every((l) => LIST_ITEM.test(l)) || lines.every((l) => LIST_ITEM.test(l))) {
    return tidied;
  }
  return lines.map((line, i) => listPrefix(selected[Math.min(i, selected.length - 1)]) + line.trim()).join("\n");
}

export function linkTargets(text: string): string[] {
  const targets: string[] = [];
  for (let at = text.indexOf("]("); at >= 0; at = text.indexOf("](", at + 2)) {
    const close = text.indexOf(")", at + 2);
    if (close < 0) break;
    targets.push(text.slice(at + 2, close));
  }
  for (const m of text.matchAll(/<([A-Za-z][A-Za-z0-9+.-]*:[^<>\s]*)>/g)) targets.push(m[1]);
  for (const m of text.matchAll(/^[ \t]{0,3}\[[^\]\n]+\]:[ \t]*(.*)$/gm)) {
    const rest = m[1];
    if (rest.startsWith("<")) {
      const close = rest.indexOf(">");
      if (close > 1) targets.push(rest.slice(1, close));
    } else {
      const word = rest.trim().split(/\s+/)[0];
      if (word) targets.push(word);
    }
  }
  return targets;
}

export type AiValidation = { valid: true } | { valid: false; messageKey: "aiInvalidOutput" };

export function validateAiOutput(text: string): AiValidation {
  const invalid: AiValidation = { valid: false, messageKey: "aiInvalidOutput" };
  if (text.trim() === "") return invalid;
  if (findUnclosedFence(text)) return invalid;
  if (findHtmlComment(text)) return invalid;
  if (findDisallowedHtml(text)) return invalid;
  if (!linkTargets(text).every(isSafeLink)) return invalid;
  return { valid: true };
}
