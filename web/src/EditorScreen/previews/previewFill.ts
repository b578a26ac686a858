// A long document's preview shows what is in sight in its first frame and the rest in steps after it: the engine
// lays out the whole article before the first frame (the 180,000-character document: about half a second), so
// the blocks after the first screens wait, unstyled and unlaid, behind a marker class (`preview-rest ~ *`).
export const FIRST_PART_CHARS = 6000;
export const STEP_CHARS = 20000;
// The part shown at once reaches this many window heights below the article's top edge.
export const COVER_SCREENS = 1.5;
export const REST_CLASS = "preview-rest";

export interface PreviewFill {
  // Everything shown now (before printing, for instance).
  finish(): void;
  dispose(): void;
}

export interface FillScheduler {
  afterPaint(run: () => void): () => void;
  nextTask(run: () => void): () => void;
}

const browserScheduler: FillScheduler = {
  afterPaint(run) {
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (typeof requestAnimationFrame !== "function") {
      timer = setTimeout(run, 0);
      return () => clearTimeout(timer);
    }
    // A task queued from the frame's callback runs once that frame is painted.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(run, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  },
  nextTask(run) {
    const timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  },
};

// Tables and code blocks get wrapped while the preview is prepared; the marker must stay on a top-level element.
const WRAPPED = new Set(["TABLE", "PRE"]);

// The first top-level element after the text from `from` on passes `chars`; null past the end.
function cutAfter(from: Element, chars: number): Element | null {
  let total = 0;
  for (let el: Element | null = from; el; el = el.nextElementSibling) {
    total += el.textContent?.length ?? 0;
    if (total >= chars && el.nextElementSibling && !WRAPPED.has(el.nextElementSibling.tagName)) return el.nextElementSibling;
  }
  return null;
}

// Blocks are wrapped while the preview is prepared (table frames, code previews): the marker is on the wrapper.
function topLevel(article: HTMLElement, el: Element): Element | null {
  let cur: Element | null = el;
  while (cur && cur.parentElement !== article) cur = cur.parentElement;
  return cur;
}

export function fillPreview(article: HTMLElement, scheduler: FillScheduler = browserScheduler): PreviewFill {
  const first = article.firstElementChild;
  let next = first ? cutAfter(first, FIRST_PART_CHARS) : null;
  if (!next) return { finish() {}, dispose() {} };
  let cancel: (() => void) | null = null;

  // The one marked block is `next`: wrapped meanwhile, it keeps its class inside the wrapper.
  const unmark = () => next?.classList.remove(REST_CLASS);
  const showMore = (chars: number) => {
    const from = next && topLevel(article, next);
    unmark();
    next = from ? cutAfter(from, chars) : null;
    next?.classList.add(REST_CLASS);
  };
  next.classList.add(REST_CLASS);

  // Enough for the window as it is: a tall window, or blocks that hold little text, take more of the article.
  const view = article.ownerDocument.defaultView;
  const reach = article.getBoundingClientRect().top + (view?.innerHeight ?? 0) * COVER_SCREENS;
  while (next && (next.previousElementSibling?.getBoundingClientRect().bottom ?? 0) < reach) showMore(FIRST_PART_CHARS);

  const step = () => {
    cancel = null;
    showMore(STEP_CHARS);
    if (next) cancel = scheduler.nextTask(step);
  };
  if (next) cancel = scheduler.afterPaint(step);

  const stop = () => {
    cancel?.();
    cancel = null;
  };
  return {
    finish() {
      stop();
      unmark();
      next = null;
    },
    dispose() {
      stop();
      unmark();
    },
  };
}
