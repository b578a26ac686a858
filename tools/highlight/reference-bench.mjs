// Times the reference tokenizer on whole files, warmed up: prints the median seconds per file, one per line.
//   node reference-bench.mjs <scope> <file> [<scope> <file> ...]
import fs from 'node:fs';
import { createRegistry, splitLines } from './reference.mjs';

const args = process.argv.slice(2);
const { registry, vsctm } = await createRegistry();
for (let i = 0; i + 1 < args.length; i += 2) {
  const grammar = await registry.loadGrammar(args[i]);
  const lines = splitLines(fs.readFileSync(args[i + 1], 'utf8'));
  const run = () => {
    let state = vsctm.INITIAL;
    let n = 0;
    for (const line of lines) {
      const r = grammar.tokenizeLine(line, state);
      state = r.ruleStack;
      n += r.tokens.length;
    }
    return n;
  };
  run();
  run();
  const times = [];
  for (let k = 0; k < 5; k++) {
    const t = process.hrtime.bigint();
    run();
    times.push(Number(process.hrtime.bigint() - t) / 1e9);
  }
  times.sort((a, b) => a - b);
  console.log(times[2].toFixed(6));
}
