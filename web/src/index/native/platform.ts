// Platform tests on navigator.platform (case-sensitive).

function platformText(): string {
  return typeof navigator === "undefined" ? "" : (navigator.platform ?? "");
}

export function isMacPlatform(platform: string = platformText()): boolean {
  return ["Mac", "iPhone", "iPad", "iPod"].some((p) => platform.includes(p));
}

export function isDesktopPlatform(platform: string = platformText()): boolean {
  return ["Mac", "Win", "Linux", "X11"].some((p) => platform.includes(p));
}
