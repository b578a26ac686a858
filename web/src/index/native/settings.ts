import type { AppSettings } from "./records";
import type { Rgba } from "./shell";

// The host's default settings, used whenever loading them fails.
export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  language: "system",
  theme: "light",
  body_font: "builtin:pretendard",
  code_font: "builtin:ibm-plex-mono",
  font_size: 16,
  line_height: "normal",
  document_width: "normal",
  print_paper: "A4",
  print_orientation: "portrait",
  print_margin: "normal",
  updates_auto_check: true,
  update_channel: "stable",
  allow_remote_images: false,
  document_import_consent_granted: false,
  ai_enabled: true,
});

export type EffectiveTheme = "light" | "dark";

export const DOCUMENT_CHROME_COLORS: Readonly<Record<EffectiveTheme, Rgba>> = Object.freeze({
  light: [255, 255, 255, 255],
  dark: [31, 35, 38, 255],
});

export const SETTINGS_CHROME_COLORS: Readonly<Record<EffectiveTheme, Rgba>> = Object.freeze({
  light: [236, 239, 242, 255],
  dark: [31, 35, 38, 255],
});

export function effectiveTheme(theme: string, systemPrefersDark: boolean): EffectiveTheme {
  if (theme === "system") return systemPrefersDark ? "dark" : "light";
  return theme === "dark" ? "dark" : "light";
}
