// Packs the shipped TextMate grammars into a C++ source file: a manifest plus one Brotli stream per grammar,
// and the licence notices of exactly the grammars shipped.
//   node pack-grammars.mjs --out <file.cpp> --notice <NOTICE path>   (writes both)
//   node pack-grammars.mjs --list                                    (prints the shipped grammar files)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const pkgDir = path.join(here, 'node_modules', 'tm-grammars');
const ownDir = path.join(here, '..', '..', 'src', 'code_highlighter', 'grammars');

// The languages the program must highlight; whatever they embed is shipped too when its licence allows.
export const REQUIRED = [
  'javascript', 'typescript', 'jsx', 'tsx', 'html', 'css', 'json', 'markdown', 'python', 'rust', 'yaml', 'sql',
  'xml', 'shellscript', 'ruby', 'kotlin', 'c', 'cpp', 'csharp', 'java', 'go', 'php', 'swift', 'lua', 'diff',
  'docker', 'ini', 'toml', 'make', 'powershell', 'perl', 'r', 'scala', 'haskell', 'latex', 'graphql', 'scss',
];
const ALLOWED = /^(MIT|Apache-2\.0|BSD(-[0-9]-Clause)?|ISC)$/;

function readNoticeBlocks() {
  const text = fs.readFileSync(path.join(pkgDir, 'NOTICE'), 'utf8');
  const sep = /^=+$/m;
  const parts = text.split(/^=+\n/m);
  const head = parts.shift();
  const blocks = parts.map((body) => {
    const files = (body.match(/^Files:\s*(.*)$/m)?.[1] ?? '').split(',').map((s) => s.trim()).filter(Boolean);
    const spdx = body.match(/^SPDX:\s*(.*)$/m)?.[1]?.trim() ?? '';
    return { files, spdx, body: body.replace(/\s+$/, '') };
  });
  void sep;
  return { head, blocks };
}

async function loadIndex() {
  const mod = await import(path.join(pkgDir, 'index.js'));
  return mod.grammars;
}

function externalScopes(json) {
  const out = new Set();
  const walk = (v) => {
    if (Array.isArray(v)) { v.forEach(walk); return; }
    if (v && typeof v === 'object') {
      for (const [k, x] of Object.entries(v)) {
        if (k === 'include' && typeof x === 'string' && !x.startsWith('#') && !x.startsWith('$')) {
          out.add(x.split('#')[0]);
        } else walk(x);
      }
    }
  };
  walk(json);
  return out;
}

export async function collect() {
  const index = await loadIndex();
  const notices = readNoticeBlocks();
  const byName = new Map();
  for (const e of index) byName.set(e.name, e);
  // Grammars of the package that the index does not list (embedded-only ones), licensed through the NOTICE.
  for (const f of fs.readdirSync(path.join(pkgDir, 'grammars'))) {
    const name = f.replace(/\.json$/, '');
    if (byName.has(name)) continue;
    const json = JSON.parse(fs.readFileSync(path.join(pkgDir, 'grammars', f), 'utf8'));
    const block = notices.blocks.find((b) => b.files.includes(f));
    byName.set(name, { name, scopeName: json.scopeName, displayName: json.displayName ?? name, license: block?.spdx,
      hidden: true });
  }
  const own = new Map();
  for (const f of fs.readdirSync(ownDir).filter((f) => f.endsWith('.json')).sort()) {
    const json = JSON.parse(fs.readFileSync(path.join(ownDir, f), 'utf8'));
    own.set(f.replace(/\.json$/, ''), json);
  }
  const byScope = new Map();
  for (const e of byName.values()) if (!byScope.has(e.scopeName)) byScope.set(e.scopeName, e.name);
  for (const [name, json] of own) byScope.set(json.scopeName, name);

  const shipped = [];
  const seen = new Set();
  const skipped = [];
  const queue = [...REQUIRED];
  while (queue.length) {
    const name = queue.shift();
    if (seen.has(name)) continue;
    seen.add(name);
    let json; let entry;
    if (own.has(name)) {
      json = own.get(name);
      entry = { name, scopeName: json.scopeName, displayName: json.displayName ?? json.name, aliases: json.aliases ?? [],
        license: 'MIT', ours: true };
    } else {
      entry = byName.get(name);
      if (!entry) { skipped.push(`${name} (not in the package)`); continue; }
      if (!ALLOWED.test(entry.license ?? '')) { skipped.push(`${name} (${entry.license ?? 'no licence'})`); continue; }
      json = JSON.parse(fs.readFileSync(path.join(pkgDir, 'grammars', `${name}.json`), 'utf8'));
    }
    if (REQUIRED.includes(name) && !shipped.length && false) break;
    shipped.push({ entry, json });
    for (const d of entry.embedded ?? []) queue.push(d);
    for (const scope of externalScopes(json)) {
      const dep = byScope.get(scope);
      if (dep) queue.push(dep);
    }
  }
  for (const r of REQUIRED) {
    if (!shipped.some((s) => s.entry.name === r)) throw new Error(`required grammar ${r} cannot be shipped`);
  }
  return { shipped, skipped, notices };
}

function noticeText(shipped, notices) {
  const lines = [];
  lines.push('Grammars shipped in the code highlighter');
  lines.push('');
  lines.push('The highlighter carries TextMate grammars taken from the npm package tm-grammars (MIT licence, text');
  lines.push('below), each under the licence of its original authors as listed here. Grammars marked "ours" were');
  lines.push('written for this program and share its MIT licence.');
  lines.push('');
  for (const { entry } of shipped) {
    lines.push(`  ${entry.name} (${entry.scopeName}): ${entry.ours ? 'ours, MIT' : entry.license}`);
  }
  lines.push('');
  lines.push('='.repeat(105));
  lines.push('tm-grammars');
  lines.push('-'.repeat(105));
  lines.push(fs.readFileSync(path.join(pkgDir, 'LICENSE'), 'utf8').replace(/\s+$/, ''));
  lines.push('');
  const files = new Set(shipped.filter((s) => !s.entry.ours).map((s) => `${s.entry.name}.json`));
  for (const b of notices.blocks) {
    const mine = b.files.filter((f) => files.has(f));
    if (!mine.length) continue;
    lines.push('='.repeat(105));
    lines.push(b.body.replace(/^Files:.*$/m, `Files:   ${mine.join(', ')}`));
    lines.push('');
    for (const f of mine) files.delete(f);
  }
  if (files.size) throw new Error(`no licence notice for ${[...files].join(', ')}`);
  return lines.join('\n') + '\n';
}

function cppBytes(name, buf) {
  const rows = [];
  for (let i = 0; i < buf.length; i += 40) rows.push(Array.from(buf.subarray(i, i + 40)).join(','));
  return `alignas(16) extern const unsigned char ${name}[] = {\n${rows.join(',\n')}${buf.length ? '' : '0'}\n};\n` +
    `extern const std::size_t ${name}_size = ${buf.length};\n`;
}

function brotli(buf) {
  return zlib.brotliCompressSync(buf, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 9,
    [zlib.constants.BROTLI_PARAM_SIZE_HINT]: buf.length } });
}

async function main() {
  const args = process.argv.slice(2);
  const arg = (k) => { const i = args.indexOf(k); return i >= 0 ? args[i + 1] : undefined; };
  const { shipped, skipped, notices } = await collect();
  if (args.includes('--list')) {
    for (const s of shipped) console.log(`${s.entry.name}\t${s.entry.scopeName}\t${s.entry.ours ? 'ours' : s.entry.license}`);
    for (const s of skipped) console.log(`skipped\t${s}`);
    return;
  }
  const chunks = [];
  let offset = 0;
  const manifest = [];
  for (const { entry, json } of shipped) {
    const data = brotli(Buffer.from(JSON.stringify(json), 'utf8'));
    manifest.push({
      name: entry.name, scopeName: entry.scopeName, displayName: entry.displayName ?? entry.name,
      aliases: entry.aliases ?? [], fileTypes: json.fileTypes ?? [], hidden: !!entry.hidden,
      offset, size: data.length,
    });
    chunks.push(data);
    offset += data.length;
  }
  const notice = noticeText(shipped, notices);
  const out = arg('--out');
  if (out) {
    const src = '// Generated by tools/highlight/pack-grammars.mjs; do not edit.\n#include <cstddef>\n' +
      'namespace tolv::code_highlighter::blob {\n' +
      cppBytes('manifest', Buffer.from(JSON.stringify(manifest), 'utf8')) +
      cppBytes('grammars', Buffer.concat(chunks)) +
      cppBytes('notice', brotli(Buffer.from(notice, 'utf8'))) +
      '}  // namespace tolv::code_highlighter::blob\n';
    const tmp = `${out}.tmp`;
    fs.writeFileSync(tmp, src);
    fs.renameSync(tmp, out);
  }
  const noticePath = arg('--notice');
  if (noticePath) fs.writeFileSync(noticePath, notice);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  main().catch((e) => { console.error(`pack-grammars: ${e.message}`); process.exit(1); });
}
