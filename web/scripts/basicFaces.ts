// The body face's basic part: Latin letters, punctuation, arrows, mathematical signs and shapes, about 60 KB a weight
// against the whole face's 2.7 MB (it holds all of Hangul). The style sheet gives this part the basic range and the
// whole face the rest: the page loads the whole face only for text outside the basic range. Each 2.7 MB face took
// the host and the page tens of milliseconds to hand over, in front of the document's modules and its first layout.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname } from "node:path";
import { upToDate } from "./sfntFonts";

// The range the style sheet gives the basic faces (its `unicode-range`), in the subsetter's notation.
export const BASIC_RANGE =
  "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F," +
  "U+2074,U+20AC,U+2122,U+2190-22FF,U+25A0-25FF,U+FEFF,U+FFFD";

// Each `from` (TrueType) cut down to the basic range as `to`, when `to` is missing or older.
export function writeBasicFaces(faces: { from: string; to: string }[], subsetter = "hb-subset"): void {
  for (const { from, to } of faces) {
    if (upToDate(from, to)) continue;
    mkdirSync(dirname(to), { recursive: true });
    try {
      execFileSync(subsetter, [`--unicodes=${BASIC_RANGE}`, `--output-file=${to}`, from], { stdio: "pipe" });
    } catch (error) {
      const missing = (error as { code?: string }).code === "ENOENT";
      const why = missing ? `${subsetter} is not installed (package libharfbuzz-bin)` : String(error);
      throw new Error(`the body face's basic part could not be made from ${from}: ${why}`);
    }
  }
}
