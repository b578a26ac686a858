// Horizontal scroll shadows over scroll ports (table frames): a fading edge on each side that can still scroll.
export const SHADOW_THRESHOLD_PX = 1;
export const FALLBACK_SHADOW_WIDTH_PX = 10;
export const REMEASURE_DELAYS_MS = [0, 100, 500];

export interface ScrollMeasurement {
  maximum: number;
  position: number;
  overflow: boolean;
  canScrollLeft: boolean;
  canScrollRight: boolean;
}

export interface ScrollShadowOptions {
  root: HTMLElement;
  classNames: { base: string; left: string; right: string };
  getScrollports: () => HTMLElement[];
  observeContent?: (port: HTMLElement) => Element | null | undefined;
  onScrollState?: (port: HTMLElement, measurement: ScrollMeasurement) => void;
  syncBeforeMeasure?: () => void;
}

export function measureScrollport(port: HTMLElement): ScrollMeasurement {
  const maximum = Math.max(0, port.scrollWidth - port.clientWidth);
  const overflow = maximum > SHADOW_THRESHOLD_PX;
  const position = Math.min(Math.max(port.scrollLeft, 0), maximum);
  return {
    maximum,
    position,
    overflow,
    canScrollLeft: overflow && position > SHADOW_THRESHOLD_PX,
    canScrollRight: overflow && position < maximum - SHADOW_THRESHOLD_PX,
  };
}

function offsetWithin(el: HTMLElement, root: HTMLElement): { top: number; left: number } {
  let top = 0;
  let left = 0;
  for (let cur: HTMLElement | null = el; cur && cur !== root; cur = cur.offsetParent as HTMLElement | null) {
    top += cur.offsetTop;
    left += cur.offsetLeft;
    if (cur.offsetParent === null) break;
  }
  return { top, left };
}

interface Tracked {
  left: HTMLElement;
  right: HTMLElement;
  onScroll: () => void;
  content: Element | null;
}

export function createScrollShadows(options: ScrollShadowOptions): () => void {
  const { root, classNames } = options;
  const doc = root.ownerDocument;
  const win = doc.defaultView ?? window;
  const tracked = new Map<HTMLElement, Tracked>();
  const timers: ReturnType<typeof setTimeout>[] = [];
  let frame: number | null = null;
  let disposed = false;

  const resize = typeof win.ResizeObserver === "function" ? new win.ResizeObserver(() => schedule()) : null;

  const makeShadow = (side: string) => {
    const el = doc.createElement("div");
    el.className = `${classNames.base} ${side}`;
    el.setAttribute("aria-hidden", "true");
    root.appendChild(el);
    return el;
  };

  // Reads first, then writes: a write between two ports' reads would lay the page out again for each port.
  const measure = (port: HTMLElement, t: Tracked) => ({
    m: measureScrollport(port),
    at: offsetWithin(port, root),
    width: port.clientWidth,
    height: port.clientHeight,
    rightWidth: t.right.offsetWidth || FALLBACK_SHADOW_WIDTH_PX,
  });
  const apply = (port: HTMLElement, t: Tracked, p: ReturnType<typeof measure>) => {
    for (const [shadow, x, on] of [
      [t.left, p.at.left, p.m.canScrollLeft],
      [t.right, p.at.left + p.width - p.rightWidth, p.m.canScrollRight],
    ] as const) {
      shadow.style.top = `${p.at.top}px`;
      shadow.style.left = `${x}px`;
      shadow.style.height = `${p.height}px`;
      shadow.style.opacity = on ? "1" : "0";
    }
    options.onScrollState?.(port, p.m);
  };
  const place = (port: HTMLElement, t: Tracked) => apply(port, t, measure(port, t));

  const update = () => {
    frame = null;
    if (disposed) return;
    options.syncBeforeMeasure?.();
    const ports = options.getScrollports();
    const present = new Set(ports);
    for (const [port, t] of tracked) {
      if (present.has(port)) continue;
      port.removeEventListener("scroll", t.onScroll);
      resize?.unobserve(port);
      if (t.content) resize?.unobserve(t.content);
      t.left.remove();
      t.right.remove();
      tracked.delete(port);
    }
    const placed: [HTMLElement, Tracked][] = [];
    for (const port of ports) {
      let t = tracked.get(port);
      if (!t) {
        const entry: Tracked = { left: makeShadow(classNames.left), right: makeShadow(classNames.right), onScroll: () => place(port, entry), content: null };
        t = entry;
        port.addEventListener("scroll", entry.onScroll, { passive: true });
        resize?.observe(port);
        tracked.set(port, entry);
      }
      const content = options.observeContent?.(port) ?? null;
      if (content !== t.content) {
        if (t.content) resize?.unobserve(t.content);
        if (content) resize?.observe(content);
        t.content = content;
      }
      placed.push([port, t]);
    }
    const measured = placed.map(([port, t]) => measure(port, t));
    placed.forEach(([port, t], i) => apply(port, t, measured[i]));
  };

  function schedule() {
    if (disposed || frame !== null) return;
    if (typeof win.requestAnimationFrame === "function") frame = win.requestAnimationFrame(update);
    else {
      frame = -1;
      queueMicrotask(update);
    }
  }

  // Our own shadow elements are appended to the root; their comings and goings must not schedule another update.
  const isShadow = (n: Node) => n.nodeType === Node.ELEMENT_NODE && (n as Element).classList.contains(classNames.base);
  const onlyShadows = (r: MutationRecord) =>
    r.type === "childList" && [...Array.from(r.addedNodes), ...Array.from(r.removedNodes)].every(isShadow);
  const mutations =
    typeof win.MutationObserver === "function"
      ? new win.MutationObserver((records) => {
          if (!records.every(onlyShadows)) schedule();
        })
      : null;
  const onInput = () => schedule();

  update();
  for (const delay of REMEASURE_DELAYS_MS) timers.push(setTimeout(schedule, delay));
  resize?.observe(root);
  mutations?.observe(root, { childList: true, characterData: true, subtree: true });
  root.addEventListener("input", onInput);

  return () => {
    if (disposed) return;
    disposed = true;
    if (frame !== null && frame >= 0 && typeof win.cancelAnimationFrame === "function") win.cancelAnimationFrame(frame);
    frame = null;
    for (const t of timers) clearTimeout(t);
    resize?.disconnect();
    mutations?.disconnect();
    root.removeEventListener("input", onInput);
    for (const [port, t] of tracked) {
      port.removeEventListener("scroll", t.onScroll);
      t.left.remove();
      t.right.remove();
    }
    tracked.clear();
  };
}
