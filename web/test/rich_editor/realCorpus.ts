// Real Markdown gathered when the tests run: the project's own documents and test inputs, the Markdown shipped with
// the front-end's dependencies and the system's documentation. Nothing of it is kept in the repository (its
// licences are the shippers'). Only what the rich editor opens is kept, each text once, in a fixed order.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { checkRichEditEligibility, splitFrontMatter } from "../../src/rich_editor/editRules";
import { CORPUS } from "./corpus";

const REPO = resolve(__dirname, "../../..");
const MAX_BYTES = 200_000;

export interface CorpusDocument {
  name: string;
  body: string;
}

function walk(dir: string, keep: (path: string) => boolean, out: string[], depth = 0): void {
  if (depth > 12) return;
  let entries: string[];
  try {
    entries = readdirSync(dir).sort();
  } catch {
    return;
  }
  for (const entry of entries) {
    const path = join(dir, entry);
    let st;
    try {
      st = statSync(path);
    } catch {
      continue;
    }
    if (st.isDirectory()) walk(path, keep, out, depth + 1);
    else if (st.isFile() && st.size > 0 && st.size <= MAX_BYTES && keep(path)) out.push(path);
  }
}

const isMarkdown = (path: string) => /\.(?:md|markdown)$/i.test(path);
const isReadme = (path: string) => isMarkdown(path) || /\/README(?:\.txt)?$/i.test(path);

function readText(path: string): string | null {
  try {
    const bytes = readFileSync(path);
    const text = bytes.toString("utf8");
    return text.includes("\uFFFD") || text.includes("\u0000") ? null : text;
  } catch {
    return null;
  }
}

let gathered: CorpusDocument[] | null = null;
let refused: CorpusDocument[] = [];

// Documents the rich editor refused as holding raw HTML (gathered with the corpus).
export function refusedForHtml(): CorpusDocument[] {
  gatherCorpus();
  return refused;
}

export function gatherCorpus(): CorpusDocument[] {
  if (gathered) return gathered;
  const paths: string[] = [];
  // The project's own documents of other kinds (notes with callouts and wiki links, a book chapter, an RFC-like
  // text, a documentation page) first.
  walk(join(REPO, "web/test/rich_editor/documents"), isMarkdown, paths);
  for (const dir of ["tests", "samples", "bench", "docs"]) walk(join(REPO, dir), isMarkdown, paths);
  walk(join(REPO, "web/node_modules"), isMarkdown, paths);
  walk("/usr/share/doc", isReadme, paths);
  refused = [];
  const docs: CorpusDocument[] = CORPUS.map(([name, input]) => ({ name: `corpus: ${name}`, body: input }));
  const seen = new Set<string>();
  for (const path of paths) {
    const text = readText(path);
    if (text === null) continue;
    const hash = createHash("sha1").update(text).digest("hex");
    if (seen.has(hash)) continue;
    seen.add(hash);
    const body = splitFrontMatter(text).body;
    const eligibility = checkRichEditEligibility(body);
    if (!eligibility.eligible) {
      if (eligibility.reason === "rawHtml") refused.push({ name: path.replace(REPO + "/", ""), body });
      continue;
    }
    docs.push({ name: path.replace(REPO + "/", ""), body });
  }
  gathered = docs;
  return docs;
}

// The GFM reference examples (and its extensions'), read from the parser's source archive.
export interface GfmExample {
  name: string;
  markdown: string;
}

export function gfmExamples(): GfmExample[] {
  const archive = readdirSync(join(REPO, ".deps")).find((f) => /^cmark-gfm.*\.tar\.gz$/.test(f));
  if (!archive) return [];
  const out: GfmExample[] = [];
  for (const file of ["test/spec.txt", "test/extensions.txt"]) {
    let text: string;
    try {
      const list = execFileSync("tar", ["-tzf", join(REPO, ".deps", archive)], { encoding: "utf8", maxBuffer: 1 << 26 });
      const member = list.split("\n").find((m) => m.endsWith("/" + file));
      if (!member) continue;
      text = execFileSync("tar", ["-xzOf", join(REPO, ".deps", archive), member], { encoding: "utf8", maxBuffer: 1 << 26 });
    } catch {
      continue;
    }
    const lines = text.split("\n");
    let n = 0;
    for (let i = 0; i < lines.length; i++) {
      if (!/^`{32} example/.test(lines[i])) continue;
      const md: string[] = [];
      let j = i + 1;
      while (j < lines.length && lines[j] !== ".") md.push(lines[j++]);
      while (j < lines.length && !/^`{32}$/.test(lines[j])) j++;
      n++;
      out.push({ name: `${file} example ${n}`, markdown: md.join("\n").replace(/\u2192/g, "\t") + "\n" });
      i = j;
    }
  }
  return out;
}

export const corpusAvailable = () => existsSync(join(REPO, "web/node_modules"));
