import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { catalogue } from "../src/index/messages/catalogue";
import { DEFAULT_SETTINGS } from "../src/index/native/settings";
import { CustomSelect } from "../src/SettingsWindow/FormControls";
import { SettingsWindow } from "../src/SettingsWindow/SettingsWindow";
import { FakeBridge, flush, installBridge } from "./fakeBridge";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: FakeBridge;
let root: Root | null = null;

beforeEach(() => {
  bridge = installBridge(new FakeBridge("settings"));
  bridge.answers.set("load_settings", { ...DEFAULT_SETTINGS });
  bridge.answers.set("save_settings", (args: Record<string, unknown>) => args.settings);
  window.history.replaceState(null, "", "/?view=settings&section=print");
});

afterEach(async () => {
  if (root) act(() => root!.unmount());
  root = null;
  await catalogue.changeLanguage("en");
  document.body.innerHTML = "";
});

async function mount(element: React.ReactElement) {
  document.body.innerHTML = '<div id="r"></div>';
  root = createRoot(document.getElementById("r")!);
  await act(async () => root!.render(element));
  for (let i = 0; i < 5; i++) await act(flush);
}

const section = () => document.querySelector<HTMLElement>(".settings-section")?.dataset.section;
async function click(selector: string) {
  const el = document.querySelector<HTMLElement>(selector);
  if (!el) throw new Error("no " + selector);
  await act(async () => el.click());
  for (let i = 0; i < 3; i++) await act(flush);
}

describe("the settings window", () => {
  it("opens at the asked section and follows settings_section_changed", async () => {
    await mount(<SettingsWindow />);
    expect(section()).toBe("print");
    await act(async () => void bridge.deliver("settings_section_changed", "ai"));
    expect(section()).toBe("ai");
    expect(document.querySelector('[aria-current="page"]')?.getAttribute("data-section")).toBe("ai");
  });

  it("a host event during a pending save does not undo the newer change; Ctrl+W waits for the save", async () => {
    const pending: ((v: unknown) => void)[] = [];
    bridge.answers.set(
      "save_settings",
      (args: Record<string, unknown>) => new Promise((resolve) => pending.push(() => resolve(args.settings))),
    );
    await mount(<SettingsWindow />);
    await click('[data-value="landscape"]');
    await click('[data-value="wide"]');
    await act(async () => void bridge.deliver("settings_changed", { ...DEFAULT_SETTINGS }));
    expect(document.querySelector('[data-value="wide"]')?.getAttribute("aria-checked")).toBe("true");
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "w", ctrlKey: true }));
      await flush();
    });
    const destroyed = () => bridge.calls.some((c) => c.cmd.includes("destroy"));
    expect(destroyed()).toBe(false);
    while (pending.length) {
      await act(async () => {
        pending.shift()!(null);
        await flush();
      });
    }
    for (let i = 0; i < 5; i++) await act(flush);
    const saves = bridge.calls.filter((c) => c.cmd === "save_settings").map((c) => c.args.settings as typeof DEFAULT_SETTINGS);
    expect(saves.map((s) => [s.print_orientation, s.print_margin])).toEqual([
      ["landscape", "normal"],
      ["landscape", "wide"],
    ]);
    expect(destroyed()).toBe(true);
  });

  it("the association row falls back to unsupported when its status cannot be read", async () => {
    bridge.failures.set("markdown_association_status", "broken");
    window.history.replaceState(null, "", "/?view=settings");
    await mount(<SettingsWindow />);
    const texts = [...document.querySelectorAll(".setting-row-description")].map((d) => d.textContent);
    expect(texts).toContain(catalogue.t("fileAssociationUnsupported"));
  });
});

describe("CustomSelect", () => {
  it("a value outside its options shows the first label and marks none selected", async () => {
    await mount(
      <CustomSelect
        label="Paper"
        value="A3"
        options={[
          { value: "A4", label: "A4" },
          { value: "Letter", label: "Letter" },
        ]}
        onChange={() => undefined}
      />,
    );
    expect(document.querySelector(".custom-select-trigger")?.textContent).toBe("A4");
    await click(".custom-select-trigger");
    expect(document.querySelectorAll('[role="option"][aria-selected="true"]').length).toBe(0);
  });
});
