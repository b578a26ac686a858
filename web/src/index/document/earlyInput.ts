// Clicks and keys that reach a document window before its document is shown (the window is still blank): kept
// for the view that shows it, so that a click and the keys after it land where the text then is.

// `at`: when it was pressed (the event's time stamp): a busy page gets clicks and keys through separate queues.
export interface EarlyKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  isComposing: boolean;
  at: number;
}

export interface EarlyInput {
  // The last primary click, in window coordinates; the keys, whenever pressed (the view keeps those after it).
  pointer: { x: number; y: number; at: number } | null;
  keys: EarlyKey[];
}

// Bounds what a window that stays blank keeps.
const MOST_KEYS = 1000;

const none = (): EarlyInput => ({ pointer: null, keys: [] });

let recorded: EarlyInput | null = null;
let stop: (() => void) | null = null;

// What the page's first script records from before the modules were read (index.html), the same way as below.
interface PageStartRecord {
  input: EarlyInput;
  stop: () => void;
}

export function recordEarlyInput(target: Window = window): void {
  stop?.();
  const page = target as { __tolvEarlyInput?: PageStartRecord };
  const start = page.__tolvEarlyInput;
  delete page.__tolvEarlyInput;
  if (start) {
    // Its record, and its listeners, go on as this module's.
    recorded = start.input;
    stop = () => {
      start.stop();
      stop = null;
    };
    return;
  }
  const input = none();
  const down = (e: MouseEvent) => {
    if (e.button !== 0 || (input.pointer && input.pointer.at > e.timeStamp)) return;
    input.pointer = { x: e.clientX, y: e.clientY, at: e.timeStamp };
  };
  const key = (e: KeyboardEvent) => {
    if (input.keys.length >= MOST_KEYS) return;
    input.keys.push({ key: e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey, isComposing: e.isComposing, at: e.timeStamp });
  };
  target.addEventListener("mousedown", down, true);
  target.addEventListener("keydown", key, true);
  recorded = input;
  stop = () => {
    target.removeEventListener("mousedown", down, true);
    target.removeEventListener("keydown", key, true);
    stop = null;
  };
}

// What came so far, once: recording ends here.
export function takeEarlyInput(): EarlyInput {
  stop?.();
  const input = recorded ?? none();
  recorded = null;
  return input;
}
