import { afterAll } from "vitest";

// Milkdown's readiness timers each leave a time-out of three seconds behind, even once resolved (its Timer never
// clears it). One that fires after the test file's page is gone throws, for it calls the page's
// removeEventListener: on a busy machine that happened as "unhandled errors" of whichever file ran. A file that
// makes editors waits its last ones out before its page goes.
const MILKDOWN_TIMER_MS = 3000;

export function waitOutMilkdownTimers(): void {
  afterAll(() => new Promise((r) => setTimeout(r, MILKDOWN_TIMER_MS + 200)), MILKDOWN_TIMER_MS * 20);
}
