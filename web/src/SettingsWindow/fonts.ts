// Font setting values, the installed-font request with its time-out, and the font picker's filtering and placement.

export type FontKind = "body" | "code";
export type FontListStatus = "idle" | "loading" | "loaded" | "error";

export const BUILTIN_BODY_FONT = "builtin:pretendard";
export const BUILTIN_CODE_FONT = "builtin:ibm-plex-mono";
export const FONT_LIST_TIMEOUT_MS = 3500;
export const FALLBACK_FONT_FAMILIES: readonly string[] = Object.freeze([
  "Arial",
  "Apple SD Gothic Neo",
  "Helvetica Neue",
  "Menlo",
  "Segoe UI",
  "Consolas",
  "Noto Sans",
  "Noto Sans CJK KR",
  "Noto Sans Mono",
  "Liberation Sans",
  "Liberation Mono",
]);

const BUILTIN_NAMES: Record<string, string> = {
  [BUILTIN_BODY_FONT]: "Pretendard",
  [BUILTIN_CODE_FONT]: "IBM Plex Mono",
};

export function customFontFamily(value: string): string | null {
  if (!value.startsWith("font:")) return null;
  const family = value.slice(5).trim();
  return family === "" ? null : family;
}

export function fontDisplayName(value: string): string {
  return BUILTIN_NAMES[value] ?? customFontFamily(value) ?? value;
}

function quoteFamily(family: string): string {
  return `"${family.replace(/["\\]/g, "")}"`;
}

export function resolveFontStack(value: string, kind: FontKind): string {
  const fallback = kind === "code" ? "ui-monospace, monospace" : "system-ui, sans-serif";
  const family = customFontFamily(value);
  if (family) return `${quoteFamily(family)}, ${fallback}`;
  return `${quoteFamily(BUILTIN_NAMES[kind === "code" ? BUILTIN_CODE_FONT : BUILTIN_BODY_FONT])}, ${fallback}`;
}

export function isMissingFamily(value: string, status: FontListStatus, systemFonts: readonly string[]): boolean {
  const family = customFontFamily(value);
  if (family === null || status !== "loaded") return false;
  const wanted = family.toLowerCase();
  return !systemFonts.some((f) => f.toLowerCase() === wanted);
}

export interface FontMenuContent {
  showBuiltin: boolean;
  showMissing: boolean;
  statusNote: "loading" | "error" | null;
  families: string[];
  noResults: boolean;
}

export function fontMenuContent(
  search: string,
  builtinLabel: string,
  value: string,
  status: FontListStatus,
  systemFonts: readonly string[],
): FontMenuContent {
  const query = search.trim().toLowerCase();
  const showBuiltin = builtinLabel.toLowerCase().includes(query);
  const families = systemFonts.filter((f) => f.toLowerCase().includes(query));
  const showMissing = isMissingFamily(value, status, systemFonts) && query === "";
  const statusNote = status === "loading" ? "loading" : status === "error" ? "error" : null;
  const noResults = status !== "loading" && !showBuiltin && families.length === 0;
  return { showBuiltin, showMissing, statusNote, families, noResults };
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
}

export interface MenuPlacement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
  optionsMaxHeight: number;
  upwards: boolean;
}

const VIEWPORT_MARGIN = 12;
const TRIGGER_GAP = 4;
const MIN_WIDTH = 320;

export function placeFontMenu(trigger: Box, viewportWidth: number, viewportHeight: number): MenuPlacement {
  const width = Math.max(MIN_WIDTH, Math.min(Math.max(trigger.width, MIN_WIDTH), viewportWidth - 24));
  let left = trigger.right - width;
  left = Math.min(left, viewportWidth - VIEWPORT_MARGIN - width);
  left = Math.max(VIEWPORT_MARGIN, left);
  const below = viewportHeight - trigger.bottom - 16;
  const above = trigger.top - 16;
  const upwards = below < 180 && above > below;
  const maxHeight = Math.min(360, Math.max(180, upwards ? above : below));
  const top = upwards
    ? Math.max(VIEWPORT_MARGIN, trigger.top - TRIGGER_GAP - maxHeight)
    : Math.min(trigger.bottom + TRIGGER_GAP, viewportHeight - VIEWPORT_MARGIN - maxHeight);
  return { left, top, width, maxHeight, optionsMaxHeight: Math.max(96, maxHeight - 68), upwards };
}

export interface FontListOutcome {
  fonts: string[];
  status: "loaded" | "error";
}

// One request for the installed families: the first of answer, failure and time-out settles it; cancel drops it.
export function requestFontList(
  list: () => Promise<string[]>,
  settle: (outcome: FontListOutcome) => void,
  timeoutMs: number = FONT_LIST_TIMEOUT_MS,
): () => void {
  let done = false;
  const finish = (outcome: FontListOutcome) => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    settle(outcome);
  };
  const timer = setTimeout(() => finish({ fonts: [...FALLBACK_FONT_FAMILIES], status: "error" }), timeoutMs);
  list().then(
    (fonts) =>
      finish(
        Array.isArray(fonts)
          ? { fonts: fonts.filter((f): f is string => typeof f === "string"), status: "loaded" }
          : { fonts: [...FALLBACK_FONT_FAMILIES], status: "error" },
      ),
    () => finish({ fonts: [...FALLBACK_FONT_FAMILIES], status: "error" }),
  );
  return () => {
    done = true;
    clearTimeout(timer);
  };
}
