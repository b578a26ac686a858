import { act } from "react";

// Waits a few milliseconds at a time, inside act(), until the test holds. The bound only stops a hung test: a
// busy machine may need many seconds for a lazily loaded module.
export async function waitUntil(test: () => boolean, boundMs = 60_000): Promise<void> {
  const end = performance.now() + boundMs;
  while (!test() && performance.now() < end) await act(async () => void (await new Promise((r) => setTimeout(r, 10))));
}
