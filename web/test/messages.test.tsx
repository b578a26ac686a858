import { act, type ReactElement } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  MESSAGE_TABLES,
  catalogue,
  languageForSettings,
  message,
  resolveInterfaceLanguage,
  useMessages,
} from "../src/index/messages/catalogue";
import { DocumentWindow } from "../src/window/DocumentWindow";
import { useWindowLanguage } from "../src/index/messages/windowLanguage";
import { SettingsWindow } from "../src/SettingsWindow/SettingsWindow";
import { DEFAULT_SETTINGS } from "../src/index/native/settings";
import { FakeBridge, flush, installBridge } from "./fakeBridge";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const { en, ja, ko } = MESSAGE_TABLES;
const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
const PRODUCT_NAMES = ["Tolv", "Zarn", "Solar Pro", "Upstage Document Parse", "Markdown", "Base64", "Windows"];

function setBrowserLanguage(tag: string) {
  Object.defineProperty(window.navigator, "language", { value: tag, configurable: true });
}

afterEach(async () => {
  await catalogue.changeLanguage("en");
  document.body.innerHTML = "";
});

describe("the catalogue", () => {
  it("holds the same 248 keys in the same order in every language, none empty", () => {
    const keys = Object.keys(en);
    expect(keys).toHaveLength(248);
    expect([keys[0], keys[keys.length - 1]]).toEqual(["appTitle", "channel"]);
    for (const table of [ja, ko]) {
      expect(Object.keys(table)).toEqual(keys);
      for (const text of Object.values(table)) expect(text.trim()).not.toBe("");
    }
  });

  it("keeps every key's placeholders in every language", () => {
    const withPlaceholders = Object.keys(en).filter((k) => placeholders(en[k as keyof typeof en]).length > 0);
    expect(withPlaceholders.sort()).toEqual(
      [
        "fileBrowserDeleteConfirm", "removeRecentDocument", "importDroppedDocumentMessage", "searchPlaceholder",
        "markdownExportEmbeddedComplete", "markdownExportEmbeddedPartial", "currentVersion", "zarnSignedInAs",
        "fontUnavailable", "editorMalformedFenceBlock", "editorFallbackIssue", "updateAvailable", "channel",
        "openNamedDocumentFailed", "lossyDocumentOpened", "lossySaveMessage", "editorHugeFileReadOnly",
        "fileAssociationOther",
      ].sort(),
    );
    for (const key of Object.keys(en) as (keyof typeof en)[]) {
      expect(placeholders(ja[key]), `ja ${key}`).toEqual(placeholders(en[key]));
      expect(placeholders(ko[key]), `ko ${key}`).toEqual(placeholders(en[key]));
    }
  });

  it("is written in each language, product names kept in Latin letters, line breaks kept", () => {
    // Texts that are only names, or the word every Japanese dialog uses.
    const latinOnly = new Set(["appTitle", "zarnSettings", "aiPoweredBySolarPro"]);
    for (const key of Object.keys(en) as (keyof typeof en)[]) {
      if (!latinOnly.has(key)) {
        if (key !== "importDocumentLoginRequiredOk") expect(ja[key], `ja ${key}`).toMatch(/[\u3040-\u30ff\u4e00-\u9fff]/);
        expect(ko[key], `ko ${key}`).toMatch(/[\uac00-\ud7a3]/);
      }
      for (const name of PRODUCT_NAMES)
        if (en[key].includes(name)) {
          expect(ja[key], `ja ${key}`).toContain(name);
          expect(ko[key], `ko ${key}`).toContain(name);
        }
      const breaks = en[key].split("\n").length;
      expect(ja[key].split("\n").length, `ja ${key}`).toBe(breaks);
      expect(ko[key].split("\n").length, `ko ${key}`).toBe(breaks);
    }
    expect(en.editorFallbackIssue).toBe("Check around line {{line}}.\n{{snippet}}");
  });

  it.each([
    ["appTitle", "Tolv", "Tolv"],
    ["zarnSettings", "Zarn", "Zarn"],
    ["fileBrowserDeleteConfirm", "{{name}} を削除しますか？", "{{name}}을(를) 삭제할까요?"],
    ["removeRecentDocument", "{{title}} を最近の文書から削除", "최근 문서에서 {{title}} 제거"],
    ["zarnSignedInAs", "{{email}} としてサインイン中", "{{email}} 계정으로 로그인됨"],
    ["fileAssociationAction", "Tolvを使う", "Tolv 사용"],
    ["searchPlaceholder", "検索 ({{shortcut}})", "검색 ({{shortcut}})"],
    ["aiPoweredBySolarPro", "Powered by Solar Pro", "Powered by Solar Pro"],
    ["editorFallbackIssue", "{{line}}行目付近を確認してください。\n{{snippet}}", "{{line}}행 근처를 확인하세요.\n{{snippet}}"],
  ] as const)("%s has the given Japanese and Korean texts", (key, jaText, koText) => {
    expect([ja[key], ko[key]]).toEqual([jaText, koText]);
  });
});

describe("choosing the language", () => {
  it.each([
    ["ko-KR", "ko"],
    ["ko", "ko"],
    ["ja", "ja"],
    ["ja-JP", "ja"],
    ["zh-CN", "en"],
    ["en-GB", "en"],
    ["KO-KR", "en"],
    ["kor", "en"],
    ["", "en"],
  ])("the tag %j gives %s", (tag, language) => {
    expect(resolveInterfaceLanguage(tag)).toBe(language);
  });

  it("follows the browser language at each call for 'system' and passes other values through", () => {
    setBrowserLanguage("ko-KR");
    expect(languageForSettings({ language: "system" })).toBe("ko");
    setBrowserLanguage("ja");
    expect(languageForSettings({ language: "system" })).toBe("ja");
    expect(languageForSettings({ language: "ja" })).toBe("ja");
    setBrowserLanguage("en-US");
    expect(languageForSettings({ language: "ko" })).toBe("ko");
    expect(languageForSettings({ language: "fr" })).toBe("fr");
  });
});

describe("lookup", () => {
  it.each([
    ["ja", "設定"],
    ["ko", "설정"],
    ["fr", "Settings"],
    ["ko-KR", "Settings"],
  ])("in %s, settings reads %j and the active code stays as set", async (code, text) => {
    await catalogue.changeLanguage(code);
    expect(message("settings")).toBe(text);
    expect(catalogue.language).toBe(code);
  });

  it("shows a key that no table has as the key itself", async () => {
    await catalogue.changeLanguage("ja");
    expect(catalogue.t("noSuchKey")).toBe("noSuchKey");
  });

  it("inserts values unescaped and keeps the wording without plural forms", async () => {
    expect(message("fileBrowserDeleteConfirm", { name: "<b>x</b> & y" })).toBe("Delete <b>x</b> & y?");
    expect(message("markdownExportEmbeddedComplete", { count: 1 })).toBe("Exported Markdown with 1 embedded image(s).");
    expect(message("markdownExportEmbeddedPartial", { count: 2, skipped: 1 })).toBe(
      "Exported Markdown with 2 embedded image(s). 1 image(s) were left as links.",
    );
    await catalogue.changeLanguage("ko");
    expect(message("editorFallbackIssue", { line: 7, snippet: "```js" })).toBe("7행 근처를 확인하세요.\n```js");
  });

  it("renders a component again when the language changes; a value with markup stays text", async () => {
    function Probe() {
      const { t } = useMessages();
      return <p>{t("fileBrowserDeleteConfirm", { name: "<i>a</i>.md" })}</p>;
    }
    document.body.innerHTML = '<div id="r"></div>';
    const root = createRoot(document.getElementById("r")!);
    await act(async () => root.render(<Probe />));
    expect(document.querySelector("p")?.textContent).toBe("Delete <i>a</i>.md?");
    expect(document.querySelector("i")).toBeNull();
    await act(async () => {
      await catalogue.changeLanguage("ja");
    });
    expect(document.querySelector("p")?.textContent).toBe("<i>a</i>.md を削除しますか？");
    act(() => root.unmount());
  });
});

describe("when a window applies its language", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installBridge(new FakeBridge());
  });

  async function mount(element: ReactElement) {
    document.body.innerHTML = '<div id="r"></div>';
    const root = createRoot(document.getElementById("r")!);
    await act(async () => root.render(element));
    for (let i = 0; i < 5; i++) await act(flush);
    return root;
  }
  // Icon buttons carry their text as the accessible name.
  const texts = () => [...document.querySelectorAll("[data-message]")].map((e) => e.getAttribute("aria-label") ?? e.textContent);
  const toast = () => document.querySelector("[role=status]")?.textContent ?? null;

  it("a document window takes the loaded settings, then follows settings_changed", async () => {
    bridge.answers.set("load_settings", { ...DEFAULT_SETTINGS, language: "ja" });
    const root = await mount(<DocumentWindow />);
    expect(texts()).toContain("文書を開く");
    expect(toast()).toBeNull();
    await act(async () => {
      bridge.deliver("settings_changed", { ...DEFAULT_SETTINGS, language: "ko" });
      await flush();
    });
    expect(texts()).toContain("문서 열기");
    act(() => root.unmount());
    // Gone with the window.
    expect(bridge.deliver("settings_changed", DEFAULT_SETTINGS)).toBe(false);
  });

  it("a document window whose settings fail to load resolves 'system' and says so in that language", async () => {
    setBrowserLanguage("ko-KR");
    bridge.failures.set("load_settings", "command `load_settings` is not available in this build");
    const root = await mount(<DocumentWindow />);
    expect(catalogue.language).toBe("ko");
    expect(toast()).toBe("설정을 불러올 수 없습니다.");
    act(() => root.unmount());
    setBrowserLanguage("en-US");
  });

  it("a window passes over settings_changed while it says so (the settings window's pending saves)", async () => {
    bridge.answers.set("load_settings", { ...DEFAULT_SETTINGS, language: "ko" });
    let pending = true;
    function Probe() {
      useWindowLanguage("settings", { ignoreSettingsChanged: () => pending });
      return <p data-message="x">{useMessages().t("settings")}</p>;
    }
    const root = await mount(<Probe />);
    expect(texts()).toEqual(["설정"]);
    await act(async () => {
      bridge.deliver("settings_changed", { ...DEFAULT_SETTINGS, language: "ja" });
      await flush();
    });
    expect(texts()).toEqual(["설정"]);
    pending = false;
    await act(async () => {
      bridge.deliver("settings_changed", { ...DEFAULT_SETTINGS, language: "ja" });
      await flush();
    });
    expect(texts()).toEqual(["設定"]);
    act(() => root.unmount());
  });

  it("a window torn down before its subscription arrives gives it back at once", async () => {
    let arrive: (release: () => Promise<void>) => void = () => undefined;
    bridge.listen = () => new Promise((resolve) => (arrive = resolve));
    const released = vi.fn(async () => undefined);
    const root = await mount(<DocumentWindow />);
    act(() => root.unmount());
    await act(async () => {
      arrive(released);
      await flush();
    });
    expect(released).toHaveBeenCalledTimes(1);
  });

  it("a settings window whose settings fail to load stays in English", async () => {
    setBrowserLanguage("ja-JP");
    bridge.failures.set("load_settings", "broken");
    const root = await mount(<SettingsWindow />);
    expect(catalogue.language).toBe("en");
    expect(texts()).toEqual(["Settings could not be loaded."]);
    expect(document.querySelector(".settings-loading")?.getAttribute("role")).toBe("alert");
    act(() => root.unmount());
    setBrowserLanguage("en-US");
  });
});
