// Placeholder until the shared source classes land; replaced by a re-export.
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
  const s = src.replace(/^\s+/, "").toLowerCase();
  return isRemoteImageSource(src) || s.startsWith("data:") || s.startsWith("asset:") || s.startsWith("blob:");
}
