// The reference tokenizer (vscode-textmate on vscode-oniguruma), loaded with exactly the grammars we ship.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { collect } from './pack-grammars.mjs';

const require = createRequire(import.meta.url);
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

export async function createRegistry() {
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const { shipped } = await collect();
  const byScope = new Map(shipped.map((s) => [s.entry.scopeName, s.json]));
  const byName = new Map(shipped.map((s) => [s.entry.name, s.entry.scopeName]));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    // A fresh copy each time: the reference marks rule ids on the objects it is given.
    loadGrammar: async (scope) => (byScope.has(scope) ? structuredClone(byScope.get(scope)) : null),
  });
  return { registry, byName, vsctm };
}

export function splitLines(text) {
  const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
  if (text.endsWith('\n')) lines.pop();
  if (text === '') return [];
  return lines;
}
