// The rich editor is drawn read-only while the source panel holds text it has not handed over, once that lasts:
// the panel hands its text over a moment after each key, and a long document drawn read-only and back restyles all
// of it, a key's time many times over. What the lock refuses (commands, the AI, the input queue) it refuses at once.
import { useEffect, useState } from "react";

export const SHOWN_LOCK_DELAY_MS = 400;

// `locked` as drawn: true once it has held for the delay (at once when it holds from the start), false at once.
export function useShownLock(locked: boolean): boolean {
  const [held, setHeld] = useState(locked);
  useEffect(() => {
    if (!locked) {
      setHeld(false);
      return;
    }
    const timer = setTimeout(() => setHeld(true), SHOWN_LOCK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [locked]);
  return locked && held;
}
