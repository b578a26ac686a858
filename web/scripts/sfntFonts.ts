// The body face as plain TrueType. The engine unpacks a compressed web font on the page's main thread when a
// document is first laid out: for the three weights of the body face, most of a tenth of a second before its
// first frame. The package's WOFF files are unpacked here once, at build time.
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { inflateSync } from "node:zlib";

const WOFF_HEADER = 44;
const WOFF_ENTRY = 20;

// The font file a WOFF 1.0 file wraps: its tables unpacked, in their order, each on a four-byte boundary.
export function woffToSfnt(woff: Uint8Array): Buffer {
  const w = Buffer.from(woff.buffer, woff.byteOffset, woff.byteLength);
  if (w.length < WOFF_HEADER || w.toString("latin1", 0, 4) !== "wOFF") throw new Error("not a WOFF file");
  const flavor = w.readUInt32BE(4);
  const count = w.readUInt16BE(12);
  if (w.length < WOFF_HEADER + count * WOFF_ENTRY) throw new Error("WOFF table directory cut short");
  const tables = Array.from({ length: count }, (_, i) => {
    const at = WOFF_HEADER + i * WOFF_ENTRY;
    const offset = w.readUInt32BE(at + 4);
    const packed = w.readUInt32BE(at + 8);
    const length = w.readUInt32BE(at + 12);
    if (offset + packed > w.length) throw new Error("WOFF table past the end of the file");
    const raw = w.subarray(offset, offset + packed);
    const data = packed < length ? inflateSync(raw) : raw;
    if (data.length !== length) throw new Error("WOFF table of the wrong length");
    return { tag: w.subarray(at, at + 4), checksum: w.readUInt32BE(at + 16), data };
  });
  let power = 1;
  let log = 0;
  while (power * 2 <= count) {
    power *= 2;
    log++;
  }
  const head = Buffer.alloc(12 + 16 * count);
  head.writeUInt32BE(flavor, 0);
  head.writeUInt16BE(count, 4);
  head.writeUInt16BE(power * 16, 6);
  head.writeUInt16BE(log, 8);
  head.writeUInt16BE(count * 16 - power * 16, 10);
  const parts: Buffer[] = [head];
  let offset = head.length;
  tables.forEach((t, i) => {
    const at = 12 + i * 16;
    t.tag.copy(head, at);
    head.writeUInt32BE(t.checksum, at + 4);
    head.writeUInt32BE(offset, at + 8);
    head.writeUInt32BE(t.data.length, at + 12);
    const pad = (4 - (t.data.length % 4)) % 4;
    parts.push(t.data, Buffer.alloc(pad));
    offset += t.data.length + pad;
  });
  return Buffer.concat(parts);
}

// Whether `to`, made from `from`, is there and no older.
export const upToDate = (from: string, to: string) => existsSync(to) && statSync(to).mtimeMs >= statSync(from).mtimeMs;

// Each `from` (WOFF) written as `to` (TrueType) when `to` is missing or older.
export function writeSfntFonts(faces: { from: string; to: string }[]): void {
  for (const { from, to } of faces) {
    if (upToDate(from, to)) continue;
    mkdirSync(dirname(to), { recursive: true });
    writeFileSync(to, woffToSfnt(readFileSync(from)));
  }
}
