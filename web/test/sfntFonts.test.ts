// @vitest-environment node
// The body face unpacked from the package's WOFF files at build time: every table whole, where its record says.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { woffToSfnt } from "../scripts/sfntFonts";

const woff = readFileSync(join(__dirname, "..", "node_modules/@fontsource/pretendard/files/pretendard-latin-700-normal.woff"));

// The font format's table checksum: the sum of its big-endian 32-bit words, the last one padded with zeros.
function checksum(data: Buffer): number {
  const padded = Buffer.concat([data, Buffer.alloc((4 - (data.length % 4)) % 4)]);
  let sum = 0;
  for (let i = 0; i < padded.length; i += 4) sum = (sum + padded.readUInt32BE(i)) >>> 0;
  return sum;
}

describe("woffToSfnt", () => {
  it("unpacks every table to the length and checksum the WOFF file records for it", () => {
    const font = woffToSfnt(woff);
    const count = woff.readUInt16BE(12);
    expect(font.readUInt32BE(0)).toBe(woff.readUInt32BE(4));
    expect(font.readUInt16BE(4)).toBe(count);
    let compressed = 0;
    for (let i = 0; i < count; i++) {
      const record = 12 + i * 16;
      const entry = 44 + i * 20;
      const tag = font.toString("latin1", record, record + 4);
      expect(tag).toBe(woff.toString("latin1", entry, entry + 4));
      const offset = font.readUInt32BE(record + 8);
      const length = font.readUInt32BE(record + 12);
      expect(offset % 4).toBe(0);
      expect(length).toBe(woff.readUInt32BE(entry + 12));
      if (woff.readUInt32BE(entry + 8) < length) compressed++;
      // The head table's own checksum is taken with its whole-file adjustment set to zero.
      const data = Buffer.from(font.subarray(offset, offset + length));
      if (tag === "head") data.writeUInt32BE(0, 8);
      expect(checksum(data), tag).toBe(font.readUInt32BE(record + 4));
    }
    expect(compressed).toBeGreaterThan(0);
  });

  it("refuses what is not a whole WOFF file", () => {
    expect(() => woffToSfnt(Buffer.from("OTTO not a woff file at all, but long enough to have a header......"))).toThrow("not a WOFF file");
    expect(() => woffToSfnt(woff.subarray(0, 60))).toThrow();
    expect(() => woffToSfnt(woff.subarray(0, woff.length - 1000))).toThrow();
  });
});
