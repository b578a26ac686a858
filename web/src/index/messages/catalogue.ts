// The message catalogue: one instance per page, set up when this module loads (nothing is fetched). Every visible
// text is looked up here by key; English is where each window starts and what a missing text falls back to.
import i18next, { type i18n } from "i18next";
import { initReactI18next, useTranslation } from "react-i18next";
import type { AppSettings } from "../native/records";
import { en, type MessageKey } from "./en";
import { ja } from "./ja";
import { ko } from "./ko";

export type { MessageKey } from "./en";
export type InterfaceLanguage = "en" | "ja" | "ko";

export const MESSAGE_TABLES = { en, ja, ko } as const;

// The values the `language` setting takes, in the order the settings window offers them, and the fixed names of
// the three languages (not catalogue texts: each is written in its own language).
export const LANGUAGE_SETTING_VALUES = ["system", "en", "ja", "ko"] as const;
export const LANGUAGE_NAMES: Readonly<Record<InterfaceLanguage, string>> = { en: "English", ja: "日本語", ko: "한국어" };

export const catalogue: i18n = i18next.createInstance();
void catalogue.use(initReactI18next).init({
  resources: { en: { translation: en }, ja: { translation: ja }, ko: { translation: ko } },
  lng: "en",
  fallbackLng: "en",
  // A code without a table ("fr", or a hand-edited "ko-KR") shows English rather than a related table.
  load: "currentOnly",
  interpolation: { escapeValue: false },
  initAsync: false,
  returnNull: false,
  react: { useSuspense: false },
});

// Case-sensitive on purpose: "KO-KR" is not a tag the webview reports, and it gives English.
export function resolveInterfaceLanguage(tag: string): InterfaceLanguage {
  if (tag === "ko" || tag.startsWith("ko-")) return "ko";
  if (tag === "ja" || tag.startsWith("ja-")) return "ja";
  return "en";
}

// "system" follows the webview's language as it is now; any other stored value passes through unchanged.
export function languageForSettings(settings: Pick<AppSettings, "language">): string {
  if (settings.language === "system") return resolveInterfaceLanguage(navigator.language ?? "");
  return settings.language;
}

// Switches the catalogue to the settings' language; resolves once every hooked component has the new texts.
export async function applySettingsLanguage(settings: Pick<AppSettings, "language">): Promise<string> {
  const code = languageForSettings(settings);
  await catalogue.changeLanguage(code);
  return code;
}

export type MessageValues = Record<string, string | number>;

// Lookup outside components, in the language active now.
export function message(key: MessageKey, values?: MessageValues): string {
  return catalogue.t(key, values);
}

// Lookup inside components: the component renders again when the language changes.
export function useMessages(): { t: (key: MessageKey, values?: MessageValues) => string; language: string } {
  const { t, i18n: instance } = useTranslation(undefined, { i18n: catalogue });
  return { t: (key, values) => t(key, values), language: instance.language };
}
