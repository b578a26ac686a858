// Address tests shared by the image policy, link following and printing.
export { isSafeLink } from "../rich_editor/editRules";

export function isRemoteImageSource(src: string): boolean {
  const s = src.trim();
  if (s.startsWith("//")) return true;
  try {
    const url = new URL(s);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

export function needsNoLocalResolution(src: string): boolean {
  const s = src.trimStart();
  return isRemoteImageSource(s) || /^(?:data:|asset:|blob:)/i.test(s);
}

export function isAnchorLink(target: string): boolean {
  const t = target.trim();
  return t === "" || t.startsWith("#");
}

export function isWebOrMailUrl(target: string): boolean {
  const t = target.trim();
  if (!/^(?:https?|mailto):/i.test(t)) return false;
  try {
    const url = new URL(t);
    return url.protocol === "http:" || url.protocol === "https:" || url.protocol === "mailto:";
  } catch {
    return false;
  }
}

export function isMarkdownPath(target: string): boolean {
  const path = target.trim().split("#")[0].split("?")[0];
  return /\.(?:md|markdown|mdown|mkd)$/i.test(path);
}
