// The host's own reading of Markdown (its renderer and cmark-gfm's tree), through the small program the host build
// makes for it: what a save means is what the host renders of it.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";

export interface HostReading {
  html: string;
  // cmark-gfm's tree holds an HTML node.
  hasHtml: boolean;
}

export function hostJudgePath(): string | null {
  const build = process.env.TOLV_BUILD_DIR ?? resolve(__dirname, "../../../build");
  const path = process.env.TOLV_RENDER_JUDGE ?? resolve(build, "bench/markdown_renderer/render_judge");
  return existsSync(path) ? path : null;
}

export function hostRead(documents: string[]): HostReading[] {
  const judge = hostJudgePath();
  if (!judge) throw new Error("the host's render_judge is not built");
  const out: HostReading[] = [];
  // In batches, so one answer stays well inside the pipe's buffer limit.
  for (let i = 0; i < documents.length; i += 200) {
    const batch = documents.slice(i, i + 200);
    const text = execFileSync(judge, { input: batch.map((d) => d.replace(/\u0000/g, "")).join("\u0000") + "\u0000", maxBuffer: 1 << 28, encoding: "utf8" });
    const parts = text.split("\u0000");
    for (let k = 0; k < batch.length; k++) out.push({ hasHtml: parts[k]?.[0] === "1", html: (parts[k] ?? "").slice(1) });
  }
  return out;
}

// HTML compared without heading anchors and without regard to runs of white space and to white space around block tags (inline tags keep it:
// `a <strong>b</strong>` is not `a<strong>b</strong>`).
export function normalHtml(html: string): string {
  return html
    // A heading's anchor follows from its text (and from the headings of the same text before it).
    .replace(/<a href="#[^"]*" class="anchor" id="[^"]*"[^>]*><\/a>/g, "")
    .replace(/\s+/g, " ")
    .replace(/ ?(<\/?(?:p|h[1-6]|li|td|th|tr|thead|tbody|table|ul|ol|blockquote|div|pre|section|hr|br)\b[^>]*>) ?/g, "$1")
    .trim();
}
