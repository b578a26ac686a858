import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The module keeps the one load it started: each case takes a fresh copy.
async function freshModule() {
  vi.resetModules();
  return import("../src/index/chrome/builtinFaces");
}

function fakeFonts(answer: (face: string) => Promise<FontFace[]>) {
  const asked: string[] = [];
  const fonts = { load: (face: string) => (asked.push(face), answer(face)) } as unknown as FontFaceSet;
  return { fonts, asked };
}

describe("the built-in faces at a window's start", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks once for every face of the first screen, the body's weights and the code face", async () => {
    const { loadBuiltinFaces, FIRST_SCREEN_FACES } = await freshModule();
    const { fonts, asked } = fakeFonts(() => Promise.resolve([]));
    await Promise.all([loadBuiltinFaces(fonts), loadBuiltinFaces(fonts)]);
    expect(asked).toEqual([...FIRST_SCREEN_FACES]);
    expect(asked.some((f) => f.includes('"Pretendard Variable"') && f.startsWith("700"))).toBe(true);
    expect(asked.some((f) => f.includes('"IBM Plex Mono"'))).toBe(true);
  });

  it.each([
    ["faces that load", () => Promise.resolve([]), 0],
    ["a face that fails", () => Promise.reject(new Error("blocked")), 0],
    ["faces that never come", () => new Promise<FontFace[]>(() => {}), 250],
  ])("waits for %s at most the bound, and never fails", async (_name, answer, waited) => {
    const { builtinFacesWithin, FACE_WAIT_MS } = await freshModule();
    expect(FACE_WAIT_MS).toBe(250);
    const { fonts } = fakeFonts(answer as () => Promise<FontFace[]>);
    let settled = false;
    void builtinFacesWithin(FACE_WAIT_MS, fonts).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(waited === 0 ? 0 : waited - 1);
    expect(settled).toBe(waited === 0);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
  });

  it("settles at once where the engine has no font loading", async () => {
    const { builtinFacesWithin } = await freshModule();
    let settled = false;
    void builtinFacesWithin(250, {} as FontFaceSet).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(true);
  });
});
