import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppSettings } from "../src/index/native/records";
import { DEFAULT_SETTINGS } from "../src/index/native/settings";
import {
  FALLBACK_FONT_FAMILIES,
  fontDisplayName,
  fontMenuContent,
  isMissingFamily,
  placeFontMenu,
  requestFontList,
} from "../src/SettingsWindow/fonts";
import { sectionFromQuery } from "../src/SettingsWindow/hooks";
import { createSaveChain } from "../src/SettingsWindow/saveChain";
import { runSignIn } from "../src/SettingsWindow/signIn";
import { updateStatusText } from "../src/SettingsWindow/updateStatus";

const base = (): AppSettings => ({ ...DEFAULT_SETTINGS });
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe("save chain", () => {
  it("stores changes one after another in order and shows only the latest answer", async () => {
    const saves: { record: AppSettings; done: ReturnType<typeof deferred<AppSettings>> }[] = [];
    const shown: AppSettings[] = [];
    const chain = createSaveChain({
      save: (record) => {
        const done = deferred<AppSettings>();
        saves.push({ record, done });
        return done.promise;
      },
      show: (record) => shown.push(record),
    });
    chain.loaded(base());
    chain.change("theme", "dark");
    chain.change("line_height", "relaxed");
    expect(shown.at(-1)).toMatchObject({ theme: "dark", line_height: "relaxed" });
    await tick();
    // The second save waits for the first.
    expect(saves.length).toBe(1);
    expect(saves[0].record).toMatchObject({ theme: "dark", line_height: "normal" });
    // An event from the first save is passed over while saves are pending.
    expect(chain.hostChanged({ ...base(), theme: "dark" })).toBe(false);
    saves[0].done.resolve({ ...saves[0].record });
    await tick();
    expect(shown.at(-1)).toMatchObject({ line_height: "relaxed" });
    expect(saves.length).toBe(2);
    expect(saves[1].record).toMatchObject({ theme: "dark", line_height: "relaxed" });
    saves[1].done.resolve({ ...saves[1].record, font_size: 18 });
    await chain.settled();
    expect(chain.pending()).toBe(0);
    expect(shown.at(-1)).toMatchObject({ line_height: "relaxed", font_size: 18 });
    expect(chain.hostChanged({ ...base(), theme: "light" })).toBe(true);
  });

  it("keeps the change when a save fails and sends the whole record next time", async () => {
    const sent: AppSettings[] = [];
    let fail = true;
    const chain = createSaveChain({
      save: async (record) => {
        sent.push(record);
        if (fail) throw "disk full";
        return record;
      },
      show: () => undefined,
    });
    chain.loaded(base());
    chain.change("font_size", 20);
    await chain.settled();
    fail = false;
    chain.change("theme", "dark");
    await chain.settled();
    expect(sent.map((r) => [r.font_size, r.theme])).toEqual([
      [20, "light"],
      [20, "dark"],
    ]);
    expect(chain.pending()).toBe(0);
  });

  it("ignores changes before loading and while closing; a close waits for the saves", async () => {
    const done = deferred<AppSettings>();
    const order: string[] = [];
    const chain = createSaveChain({ save: () => done.promise, show: () => undefined });
    expect(chain.change("theme", "dark")).toBe(false);
    chain.loaded(base());
    expect(chain.change("theme", "dark")).toBe(true);
    const closed = chain.close(() => order.push("destroyed"));
    expect(chain.change("font_size", 20)).toBe(false);
    expect(await Promise.race([chain.close(() => order.push("twice")), tick().then(() => "waiting")])).toBe(false);
    await tick();
    expect(order).toEqual([]);
    order.push("saved");
    done.resolve(base());
    expect(await closed).toBe(true);
    expect(order).toEqual(["saved", "destroyed"]);
  });
});

describe("installed fonts", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["answer in time", 1000, "ok", { status: "loaded", fonts: ["A", "B"] }],
    ["failure", 1000, "fail", { status: "error", fonts: [...FALLBACK_FONT_FAMILIES] }],
    ["answer after the time-out", 4000, "ok", { status: "error", fonts: [...FALLBACK_FONT_FAMILIES] }],
  ])("%s", async (_name, answerAfter, how, expected) => {
    vi.useFakeTimers();
    const settle = vi.fn();
    requestFontList(
      () =>
        new Promise((resolve, reject) =>
          setTimeout(() => (how === "ok" ? resolve(["A", "B"]) : reject("no fontconfig")), answerAfter),
        ),
      settle,
    );
    await vi.advanceTimersByTimeAsync(3499);
    expect(settle).toHaveBeenCalledTimes(answerAfter < 3499 ? 1 : 0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(settle).toHaveBeenCalledTimes(1);
    expect(settle).toHaveBeenCalledWith(expected);
  });

  it("an abandoned request reports nothing", async () => {
    vi.useFakeTimers();
    const settle = vi.fn();
    const cancel = requestFontList(() => new Promise((r) => setTimeout(() => r(["A"]), 100)), settle);
    cancel();
    await vi.advanceTimersByTimeAsync(5000);
    expect(settle).not.toHaveBeenCalled();
  });
});

describe("font picker", () => {
  const fonts = ["DejaVu Sans", "Pretty Serif", "Noto Sans Mono"];
  it.each([
    ["empty search, loaded", "", "builtin:pretendard", "loaded", [true, false, null, 3, false]],
    ["Pretendard's first letters", "pre", "builtin:pretendard", "loaded", [true, false, null, 1, false]],
    ["matches nothing", "zzz", "builtin:pretendard", "loaded", [false, false, null, 0, true]],
    ["matches nothing while loading", "zzz", "builtin:pretendard", "loading", [false, false, "loading", 0, false]],
    ["missing family, empty search", " ", "font:Gone Font", "loaded", [true, true, null, 3, false]],
    ["missing family, any search hides it", "sans", "font:Gone Font", "loaded", [false, false, null, 2, false]],
    ["after a failure", "", "font:Gone Font", "error", [true, false, "error", 3, false]],
  ] as const)("%s", (_name, search, value, status, [builtin, missing, note, count, none]) => {
    const c = fontMenuContent(search, "Pretendard", value, status, fonts);
    expect([c.showBuiltin, c.showMissing, c.statusNote, c.families.length, c.noResults]).toEqual([
      builtin,
      missing,
      note,
      count,
      none,
    ]);
  });

  it.each([
    ["font:dejavu sans", "loaded", false],
    ["font:Gone", "loaded", true],
    ["font:Gone", "loading", false],
    ["builtin:pretendard", "loaded", false],
  ] as const)("%s is missing with the list %s: %s", (value, status, missing) => {
    expect(isMissingFamily(value, status, fonts)).toBe(missing);
  });

  it.each([
    ["builtin:pretendard", "Pretendard"],
    ["builtin:ibm-plex-mono", "IBM Plex Mono"],
    ["font: Noto Sans ", "Noto Sans"],
  ])("%s shows %s", (value, name) => expect(fontDisplayName(value)).toBe(name));

  it.each([
    // A trigger 60 px above the bottom of an 800-px window with 700 px above it opens upwards, 360 high.
    ["upwards", { left: 900, right: 1200, top: 700, bottom: 740, width: 300 }, 1280, 800,
      { upwards: true, maxHeight: 360, top: 336, width: 320, left: 880, optionsMaxHeight: 292 }],
    // Narrow trigger: 320 wide, right edges aligned; opens downwards.
    ["downwards", { left: 500, right: 700, top: 100, bottom: 130, width: 200 }, 1280, 800,
      { upwards: false, maxHeight: 360, top: 134, width: 320, left: 380, optionsMaxHeight: 292 }],
    // Near the left edge: kept 12 px in.
    ["left edge", { left: 0, right: 100, top: 100, bottom: 130, width: 100 }, 1280, 800,
      { left: 12, width: 320 }],
    // Little room either way: at least 180 high, kept inside the viewport.
    ["cramped", { left: 0, right: 400, top: 120, bottom: 150, width: 400 }, 800, 300,
      { upwards: false, maxHeight: 180, top: 108, optionsMaxHeight: 112 }],
  ])("placement %s", (_name, box, vw, vh, expected) => {
    expect(placeFontMenu(box, vw, vh)).toMatchObject(expected);
  });
});

describe("sign-in poll", () => {
  afterEach(() => vi.useRealTimers());

  async function run(pollAnswer: (n: number) => Promise<Record<string, unknown>>, start = async () => ({ code: "c1" })) {
    vi.useFakeTimers();
    let polls = 0;
    const done = vi.fn();
    const stop = runSignIn({ start, poll: () => pollAnswer(++polls), status: () => undefined, done });
    return { done, stop, polls: () => polls };
  }

  it("gives up after 90 polls, about 180 seconds", async () => {
    const r = await run(async () => ({ is_authenticated: false }));
    await vi.advanceTimersByTimeAsync(1999);
    expect(r.polls()).toBe(0);
    await vi.advanceTimersByTimeAsync(178_001);
    expect(r.polls()).toBe(90);
    expect(r.done).toHaveBeenCalledWith("timedOut", { is_authenticated: false });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(r.polls()).toBe(90);
  });

  it("counts polls that have not answered yet and stops on success", async () => {
    const r = await run((n) =>
      n === 3 ? Promise.resolve({ is_authenticated: true, user_email: "a@b" }) : new Promise(() => undefined),
    );
    await vi.advanceTimersByTimeAsync(6000);
    expect(r.done).toHaveBeenCalledWith("signedIn", { is_authenticated: true, user_email: "a@b" });
    await vi.advanceTimersByTimeAsync(6000);
    expect(r.polls()).toBe(3);
  });

  it.each([
    ["a failing poll", async () => Promise.reject("offline"), async () => ({ code: "c1" })],
    ["a failing start", async () => ({}), async () => Promise.reject("offline")],
  ])("%s ends as failed", async (_name, poll, start) => {
    const r = await run(poll as () => Promise<Record<string, unknown>>, start as () => Promise<{ code: string }>);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(r.done).toHaveBeenCalledTimes(1);
    expect(r.done).toHaveBeenCalledWith("failed", null);
  });

  it("stopped by the caller, it reports nothing", async () => {
    const r = await run(async () => ({ is_authenticated: true }));
    r.stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(r.polls()).toBe(0);
    expect(r.done).not.toHaveBeenCalled();
  });
});

describe("status line and sections", () => {
  const t = (key: string, values?: Record<string, unknown>) => (values ? `${key}:${Object.values(values)}` : key);
  it.each([
    [null, true, false, false, "checkingUpdates"],
    [null, false, false, false, "channel:stable"],
    [null, false, true, false, "updateCheckFailed"],
    [{ state: "installed" }, false, true, false, "updateInstalled"],
    [{ state: "available", available_version: "0.6.0" }, false, false, true, "updateAvailable:0.6.0"],
    [{ state: "idle" }, false, false, true, "updateInstallFailed"],
    [{ state: "error" }, false, false, false, "channel:stable"],
    [{ state: "idle" }, false, false, false, "noUpdate"],
  ])("%j checking=%s checkFailed=%s installFailed=%s: %s", (status, checking, checkFailed, installFailed, line) => {
    expect(updateStatusText(t as never, status, "stable", checking, checkFailed, installFailed)).toBe(line);
  });

  it.each([
    ["?view=settings&section=print", "print"],
    ["?view=settings&section=ai", "ai"],
    ["?view=settings&section=Print", "general"],
    ["?view=settings", "general"],
  ])("%s opens at %s", (query, section) => expect(sectionFromQuery(query)).toBe(section));
});
