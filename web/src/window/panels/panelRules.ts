// Pure rules of the side panels: the contents tree and the recent documents' titles and folders.
import type { Heading } from "../../index/native/records";

export function flattenHeadings(headings: Heading[]): Heading[] {
  const out: Heading[] = [];
  const walk = (list: Heading[]) => {
    for (const h of list) {
      out.push(h);
      walk(h.children ?? []);
    }
  };
  walk(headings);
  return out;
}

// Levels 1 and 2 start open; deeper ones start closed.
export function initiallyOpen(level: number): boolean {
  return level <= 2;
}

// The index of the heading element a contents line points at, or -1.
export function headingIndexForLine(flattened: Heading[], line: number): number {
  return flattened.findIndex((h) => h.source_start === line);
}

const MARKDOWN_SUFFIX = /\.(md|markdown|mdown|mkd)$/i;

export function recentDisplayTitle(doc: { title?: string | null; path: string }): string {
  const segments = doc.path.trim().replace(/\\/g, "/").split("/");
  // A title recorded from a file name carries the extension too.
  const name = doc.title?.trim() || (segments[segments.length - 1] ?? "").trim() || "document";
  const stripped = name.replace(MARKDOWN_SUFFIX, "");
  return stripped || name;
}

export function recentDisplayFolder(path: string): string {
  const slashed = path.replace(/\\/g, "/");
  const cut = slashed.lastIndexOf("/");
  if (cut <= 0) return "";
  const folder = slashed.slice(0, cut);
  const segments = folder.split("/").filter((s) => s !== "");
  if (segments.length <= 4) return folder;
  return "/" + segments[0] + "/.../" + segments.slice(-2).join("/");
}
