// Image targets with blanks in a local path are written with "%20", so the rich editor reads them as one target.
import { needsNoLocalResolution } from "../../tableFrames";

// "![" alt "](" target ")": alt may hold escaped "]", neither part crosses a line.
const IMAGE_REFERENCE = /!\[((?:\\.|[^\]\\\n])*)\]\(([^)\n]*)\)/g;
const IMAGE_EXTENSION = /\.(?:png|jpe?g|gif|webp|svg)(?:[#?][^\s)]*)?$/i;

export function prepareImageTargets(markdown: string): string {
  if (!markdown.includes("![")) return markdown;
  return markdown.replace(IMAGE_REFERENCE, (whole, alt: string, target: string) => {
    const trimmed = target.trim();
    if (trimmed === "" || trimmed.startsWith("<") || needsNoLocalResolution(trimmed)) return whole;
    if (!IMAGE_EXTENSION.test(trimmed) || !/\s/.test(trimmed)) return whole;
    return "![" + alt + "](" + trimmed.replace(/\s+/g, "%20") + ")";
  });
}
