// The request of an AI edit, built from the document and the selection as the editor reports it.
export const AI_CONTEXT_LIMIT = 3_000;
export const FIRST_UPDATE_TIMEOUT_MS = 20_000;
export const AI_DIFF_TOKEN_LIMIT = 1_200;

export type AiLocale = "en" | "ja" | "ko";

export interface AiEditRequest {
  request_id: string;
  prompt: string;
  locale: string;
  document: { title: string; heading_path: string[] };
  context: { before: string; selection: string; after: string };
}

// The part of the editors' selection context that AI runs read.
export interface AiSelectionContext {
  from: number;
  to: number;
  empty: boolean;
  selectedMarkdown?: string | null;
  beforeMarkdown?: string | null;
  afterMarkdown?: string | null;
  headingPath?: string[] | null;
}

export interface AiDocument {
  id: string;
  path: string | null;
  title: string;
  source: string;
}

export interface EditorRange {
  from: number;
  to: number;
}

function randomId(prefix: string): string {
  const c = typeof globalThis.crypto === "undefined" ? undefined : globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return prefix + Date.now() + "-" + Math.random().toString(16).slice(2);
}

export const createAiRequestId = (): string => randomId("ai-");
export const createAiImageRequestId = (): string => randomId("ai-image-");

const isHigh = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

// The last `limit` code units, never starting with the lone half of a pair the cut split (the host's JSON reader
// refuses lone surrogates).
export function lastUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const start = text.length - limit;
  return isLow(text.charCodeAt(start)) && isHigh(text.charCodeAt(start - 1)) ? text.slice(start + 1) : text.slice(start);
}

export function firstUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  return isHigh(text.charCodeAt(limit - 1)) && isLow(text.charCodeAt(limit)) ? text.slice(0, limit - 1) : text.slice(0, limit);
}

const clamp = (value: number, max: number) => Math.max(0, Math.min(Number.isFinite(value) ? value : 0, max));

export function buildAiEditRequest(
  document: Pick<AiDocument, "title" | "source">,
  context: AiSelectionContext | null,
  locale: string,
  requestId: string,
  prompt: string,
): AiEditRequest {
  const source = document.source;
  const length = source.length;
  const from = clamp(context ? context.from : length, length);
  const to = clamp(context ? context.to : from, length);
  const selection = context?.selectedMarkdown ?? source.slice(from, Math.max(from, to));
  const before = context?.beforeMarkdown ?? source.slice(0, from);
  const after = context?.afterMarkdown ?? source.slice(Math.max(from, to));
  return {
    request_id: requestId,
    prompt: prompt.trim(),
    locale,
    document: { title: document.title, heading_path: context?.headingPath ?? [] },
    context: { before: lastUnits(before, AI_CONTEXT_LIMIT), selection, after: firstUnits(after, AI_CONTEXT_LIMIT) },
  };
}

// The editor range the answer replaces: the selection, or the end of the document without one.
export function selectionRange(context: AiSelectionContext | null, sourceLength: number): EditorRange {
  if (!context) return { from: sourceLength, to: sourceLength };
  const from = Math.max(0, context.from);
  return { from, to: Math.max(from, context.to) };
}
