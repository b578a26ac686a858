// The live editor's build waits for keys and pointer to rest, and not longer than its bound.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { INPUT_QUIET_MS, LONGEST_WAIT_MS, whenInputRests } from "../../src/EditorScreen/inputRest";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

const key = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
const press = () => window.dispatchEvent(new MouseEvent("mousedown"));

describe("whenInputRests", () => {
  it("runs once input has rested, each key or click starting the wait again", () => {
    const run = vi.fn();
    whenInputRests(run);
    vi.advanceTimersByTime(INPUT_QUIET_MS - 50);
    press();
    vi.advanceTimersByTime(INPUT_QUIET_MS - 10);
    key();
    vi.advanceTimersByTime(INPUT_QUIET_MS - 10);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(10);
    expect(run).toHaveBeenCalledTimes(1);
    // Its listeners are gone.
    key();
    vi.advanceTimersByTime(LONGEST_WAIT_MS);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it("runs at its bound while keys go on, and never once cancelled", () => {
    const run = vi.fn();
    whenInputRests(run);
    for (let t = 0; t < LONGEST_WAIT_MS - 100; t += 100) {
      vi.advanceTimersByTime(100);
      key();
    }
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(100);
    expect(run).toHaveBeenCalledTimes(1);

    const cancelled = vi.fn();
    whenInputRests(cancelled)();
    vi.advanceTimersByTime(LONGEST_WAIT_MS);
    expect(cancelled).not.toHaveBeenCalled();
  });
});
