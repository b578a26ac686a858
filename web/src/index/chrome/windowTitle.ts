// What the window's title bar says: the document's path, shortened in the middle when long, else its title.
import type { DocumentRecord } from "../document/documentRules";

const MARKDOWN_EXTENSION = /\.(md|markdown|mdown|mkd)$/i;
const MAX_SEGMENTS = 6;

export function shortenPathForTitle(path: string): string {
  const normalized = path.replace(/\\/g, "/");
  const rooted = normalized.startsWith("/");
  const segments = normalized.split("/").filter((s) => s !== "");
  if (segments.length <= MAX_SEGMENTS) return path;
  const head = segments.slice(0, rooted ? 2 : 1);
  return (rooted ? "/" : "") + [...head, "...", ...segments.slice(-3)].join("/");
}

export function formatWindowTitle(doc: Pick<DocumentRecord, "path" | "title"> | null, appTitle: string): string {
  if (!doc) return appTitle;
  if (doc.path) return shortenPathForTitle(doc.path);
  return doc.title || appTitle;
}

export function documentBaseName(doc: Pick<DocumentRecord, "path" | "title"> | null, fallback: string): string {
  const fromPath = doc?.path ? doc.path.replace(/\\/g, "/").split("/").pop() ?? "" : "";
  const name = (fromPath || doc?.title || fallback).replace(MARKDOWN_EXTENSION, "");
  return name || fallback;
}
