// Clicks and keys that reach a document window before its document is shown (the window is still blank): kept
// for the view that shows it, so that each key lands where the click before it then falls.

// `at`: when it was pressed (the event's time stamp): a busy page gets clicks and keys through separate queues.
export interface EarlyKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  isComposing: boolean;
  at: number;
}

export interface EarlyClick {
  x: number;
  y: number;
  button: number;
  at: number;
}

export interface EarlyInput {
  // In the order they came, in window coordinates; `mouseAt`: when the newest mouse event of any kind was pressed.
  clicks: EarlyClick[];
  keys: EarlyKey[];
  mouseAt: number;
}

// Bounds what a window that stays blank keeps.
const MOST = 1000;

const none = (): EarlyInput => ({ clicks: [], keys: [], mouseAt: -Infinity });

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
  const mouse = (e: MouseEvent) => {
    if (e.isTrusted) input.mouseAt = Math.max(input.mouseAt, e.timeStamp);
  };
  const down = (e: MouseEvent) => {
    mouse(e);
    if (e.isTrusted && input.clicks.length < MOST) input.clicks.push({ x: e.clientX, y: e.clientY, button: e.button, at: e.timeStamp });
  };
  const key = (e: KeyboardEvent) => {
    if (!e.isTrusted || input.keys.length >= MOST) return;
    input.keys.push({ key: e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey, isComposing: e.isComposing, at: e.timeStamp });
  };
  const on: [string, EventListener][] = [
    ["mousedown", down as EventListener],
    ["mousemove", mouse as EventListener],
    ["mouseup", mouse as EventListener],
    ["keydown", key as EventListener],
  ];
  for (const [type, f] of on) target.addEventListener(type, f, true);
  recorded = input;
  stop = () => {
    for (const [type, f] of on) target.removeEventListener(type, f, true);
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
