// The callout marker `[!TYPE] title` at the start of a quote, read the same way by the editor and the rendered view
// (no editor code here, so the rendered view can use it without loading the editor).

export const CALLOUT_TYPES = [
  "note", "info", "tip", "important", "warning", "caution", "danger", "error", "success", "question", "example", "quote",
];

// A `+` or `-` right after the bracket says whether the callout shows folded: it is part of the marker.
const MARKER = /^(\s*\[!([A-Za-z][A-Za-z0-9_-]*)\]([+-]?))(?:([ \t]+)([^\r\n]*))?(\r?\n)?/;
const WELL_FORMED = /^[A-Za-z][A-Za-z0-9_-]*$/;

export interface CalloutMarker {
  rawType: string;
  type: string;
  title: string | null;
  inlineBody: boolean;
  // The fold sign written after the bracket: "+", "-" or "".
  fold: string;
  // Characters of the paragraph's text the marker takes.
  length: number;
}

export function calloutTypeOf(rawType: string): string {
  const lower = rawType.toLowerCase();
  return CALLOUT_TYPES.includes(lower) ? lower : "generic";
}

export function calloutDefaultTitle(rawType: string): string {
  return rawType.charAt(0).toUpperCase() + rawType.slice(1).toLowerCase();
}

export function normaliseCalloutType(rawType: string): string {
  const t = rawType.trim();
  return WELL_FORMED.test(t) ? t : "note";
}

export function parseCalloutMarker(text: string): CalloutMarker | null {
  const m = MARKER.exec(text);
  if (!m) return null;
  const rawType = m[2];
  const fold = m[3];
  const breakFollows = m[6] !== undefined;
  const rest = m[5] ?? "";
  if (breakFollows) {
    const title = rest.trim();
    return { rawType, type: calloutTypeOf(rawType), title: title === "" ? null : title, inlineBody: false, fold, length: m[0].length };
  }
  return { rawType, type: calloutTypeOf(rawType), title: null, inlineBody: true, fold, length: m[1].length + (m[4]?.length ?? 0) };
}
