// Tokenizes every corpus file with the reference tokenizer and with our engine (through the dump program) and
// compares the scope stack of every character. Fails below 99.5% agreement or when our tokens do not cover a
// line exactly.
//   node reference-check.mjs --dump <highlight_dump> --corpus <dir> [--verbose]
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRegistry, splitLines } from './reference.mjs';

const args = process.argv.slice(2);
const arg = (k) => { const i = args.indexOf(k); return i >= 0 ? args[i + 1] : undefined; };
const dump = arg('--dump');
const corpus = arg('--corpus');
const verbose = args.includes('--verbose');
const goal = 0.995;

function referenceScopes(grammar, lines, vsctm) {
  let state = vsctm.INITIAL;
  const out = [];
  for (const line of lines) {
    const r = grammar.tokenizeLine(line, state);
    state = r.ruleStack;
    const perUnit = new Array(line.length);
    for (const t of r.tokens) {
      for (let i = t.startIndex; i < Math.min(t.endIndex, line.length); i++) perUnit[i] = t.scopes.join('\u0001');
    }
    // One entry per code point, as our dump counts them.
    const perCp = [];
    for (let i = 0; i < line.length; i++) {
      const c = line.charCodeAt(i);
      if (c >= 0xdc00 && c <= 0xdfff && i > 0) {
        const p = line.charCodeAt(i - 1);
        if (p >= 0xd800 && p <= 0xdbff) continue;
      }
      perCp.push(perUnit[i] ?? '');
    }
    out.push(perCp);
  }
  return out;
}

function ourScopes(scope, file, lines) {
  const text = execFileSync(dump, [scope, file], { encoding: 'utf8', maxBuffer: 1 << 28 });
  const rows = text.split('\n').filter((l, i, a) => i < a.length - 1 || l !== '');
  const out = [];
  const problems = [];
  rows.forEach((row, n) => {
    const tokens = JSON.parse(row);
    const perCp = [];
    for (const [s, e, scopes] of tokens) {
      if (s !== perCp.length) problems.push(`line ${n + 1}: token starts at ${s}, expected ${perCp.length}`);
      for (let i = s; i < e; i++) perCp.push(scopes.join('\u0001'));
    }
    const want = Array.from(lines[n] ?? '').length;
    if (perCp.length !== want) problems.push(`line ${n + 1}: tokens cover ${perCp.length} of ${want} characters`);
    out.push(perCp);
  });
  if (rows.length !== lines.length) problems.push(`${rows.length} lines dumped, file has ${lines.length}`);
  return { out, problems };
}

async function main() {
  const { registry, byName, vsctm } = await createRegistry();
  let total = 0;
  let same = 0;
  let failed = false;
  const rows = [];
  for (const lang of fs.readdirSync(corpus).sort()) {
    const dir = path.join(corpus, lang);
    if (!fs.statSync(dir).isDirectory()) continue;
    const scope = byName.get(lang);
    if (!scope) { console.error(`no shipped grammar named ${lang}`); failed = true; continue; }
    const grammar = await registry.loadGrammar(scope);
    for (const f of fs.readdirSync(dir).sort()) {
      const file = path.join(dir, f);
      const lines = splitLines(fs.readFileSync(file, 'utf8'));
      const ref = referenceScopes(grammar, lines, vsctm);
      const { out, problems } = ourScopes(scope, file, lines);
      if (problems.length) { failed = true; console.error(`${lang}/${f}: ${problems.slice(0, 5).join('; ')}`); }
      let fileTotal = 0;
      let fileSame = 0;
      let shown = 0;
      for (let n = 0; n < ref.length; n++) {
        for (let i = 0; i < ref[n].length; i++) {
          fileTotal++;
          if (ref[n][i] === (out[n]?.[i] ?? null)) fileSame++;
          else if (verbose && shown++ < 8) {
            console.log(`  ${lang}/${f}:${n + 1}:${i + 1} ${JSON.stringify(Array.from(lines[n]).slice(i, i + 20).join(''))}`);
            console.log(`    reference ${ref[n][i].split('\u0001').join(' > ')}`);
            console.log(`    ours      ${(out[n]?.[i] ?? '(none)').split('\u0001').join(' > ')}`);
          }
        }
      }
      total += fileTotal;
      same += fileSame;
      rows.push(`${(fileTotal ? (100 * fileSame) / fileTotal : 100).toFixed(2).padStart(7)}%  ${lang}/${f}`);
    }
  }
  for (const r of rows) console.log(r);
  const agreement = total ? same / total : 1;
  console.log(`highlight_reference_agreement: ${(100 * agreement).toFixed(3)}% of ${total} characters`);
  if (agreement < goal) { console.error(`agreement below ${100 * goal}%`); failed = true; }
  process.exit(failed ? 1 : 0);
}

main().catch((e) => { console.error(e); process.exit(1); });
