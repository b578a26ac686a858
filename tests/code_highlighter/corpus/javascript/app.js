// Small module that loads settings and renders a list.
import { readFile } from 'node:fs/promises';

const DEFAULTS = { theme: "light", size: 14, tags: [] };

export async function loadSettings(path) {
  try {
    const text = await readFile(path, 'utf8');
    return { ...DEFAULTS, ...JSON.parse(text) };
  } catch (err) {
    console.warn(`could not read ${path}: ${err.message}`);
    return DEFAULTS;
  }
}

class List extends Array {
  #hidden = 0;
  static from(items) { return new List(...items); }
  render() {
    return this.map((x, i) => `<li data-i="${i}">${x}</li>`).join('\n');
  }
}

const re = /^[a-z]+\d*$/gi;
let n = 0x1f + 3.5e2 - 07;
/* block
   comment */
if (n > 10 && re.test("abc1")) { n = n ?? 0; }
