// Work that holds the page for a while (building the live editor: most of a second for a long document) waits
// until the user has left keys, pointer and wheel alone for a moment, so that what they do meanwhile answers at once.
export const INPUT_QUIET_MS = 250;
export const LONGEST_WAIT_MS = 1500;

const INPUTS = ["keydown", "mousedown", "wheel"] as const;

// Runs `run` once input has rested for `quietMs` (counted from now), or `longestMs` from now at the latest.
export function whenInputRests(run: () => void, quietMs = INPUT_QUIET_MS, longestMs = LONGEST_WAIT_MS): () => void {
  const began = performance.now();
  let lastInput = began;
  const onInput = () => {
    lastInput = performance.now();
  };
  for (const type of INPUTS) window.addEventListener(type, onInput, { capture: true, passive: true });
  const stop = () => {
    clearTimeout(timer);
    for (const type of INPUTS) window.removeEventListener(type, onInput, { capture: true });
  };
  const check = () => {
    const now = performance.now();
    const quiet = now - lastInput;
    if (quiet >= quietMs || now - began >= longestMs) {
      stop();
      run();
    } else timer = setTimeout(check, Math.min(quietMs - quiet, longestMs - (now - began)));
  };
  let timer = setTimeout(check, quietMs);
  return stop;
}
