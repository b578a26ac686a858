// A long preview shows its first screens at once and the rest in steps after the first frame.
import { afterEach, describe, expect, it, vi } from "vitest";
import { FIRST_PART_CHARS, REST_CLASS, STEP_CHARS, fillPreview, type FillScheduler } from "../../src/EditorScreen/previews/previewFill";

// Steps the test runs by hand.
function manualScheduler() {
  const queue: (() => void)[] = [];
  const take = (run: () => void) => {
    queue.push(run);
    return () => void queue.splice(queue.indexOf(run) >>> 0, 1);
  };
  const scheduler: FillScheduler = { afterPaint: take, nextTask: take };
  return { scheduler, queue, runNext: () => queue.shift()?.() };
}

// Each block of `chars` characters is `height` pixels tall.
function article(blocks: string[], height = 400): HTMLElement {
  document.body.innerHTML = `<article>${blocks.join("")}</article>`;
  const el = document.querySelector("article")!;
  Array.from(el.children).forEach((child, i) => {
    child.getBoundingClientRect = () => ({ top: i * height, bottom: (i + 1) * height }) as DOMRect;
  });
  el.getBoundingClientRect = () => ({ top: 0, bottom: el.children.length * height }) as DOMRect;
  return el;
}
const para = (chars = 1000) => `<p>${"x".repeat(chars)}</p>`;
const paras = (n: number, chars = 1000) => Array.from({ length: n }, () => para(chars));
// The index of the first hidden block, or null when all show.
const firstHidden = (el: HTMLElement) => {
  const marked = el.querySelector(`.${REST_CLASS}`);
  return marked ? Array.from(el.children).indexOf(marked) : null;
};

afterEach(() => vi.restoreAllMocks());

describe("fillPreview", () => {
  it("leaves a short article whole", () => {
    const { scheduler, queue } = manualScheduler();
    const el = article(paras(FIRST_PART_CHARS / 1000 - 1));
    fillPreview(el, scheduler);
    expect(firstHidden(el)).toBeNull();
    expect(queue).toHaveLength(0);
  });

  it("shows the first part, then the rest in steps, each after the last", () => {
    const { scheduler, queue, runNext } = manualScheduler();
    const el = article(paras(60));
    fillPreview(el, scheduler);
    const first = FIRST_PART_CHARS / 1000;
    expect(firstHidden(el)).toBe(first);
    expect(queue).toHaveLength(1);
    runNext();
    expect(firstHidden(el)).toBe(first + STEP_CHARS / 1000);
    while (queue.length > 0) runNext();
    expect(firstHidden(el)).toBeNull();
  });

  it("covers a tall window, or blocks that hold little text, before the first frame", () => {
    const { scheduler } = manualScheduler();
    const el = article(paras(400, 100), 10);
    fillPreview(el, scheduler);
    const shown = firstHidden(el)!;
    expect(shown * 10).toBeGreaterThanOrEqual(window.innerHeight * 1.5);
    expect(shown).toBeLessThan(400);
  });

  it("never hides from a table or code block on, which the preparation wraps", () => {
    const { scheduler, runNext } = manualScheduler();
    const blocks = [...paras(FIRST_PART_CHARS / 1000), "<table><tr><td>t</td></tr></table>", "<pre><code>c</code></pre>", ...paras(40)];
    const el = article(blocks);
    fillPreview(el, scheduler);
    expect(el.children[firstHidden(el)!].tagName).toBe("P");
    expect(firstHidden(el)).toBe(FIRST_PART_CHARS / 1000 + 2);
    // A marked block wrapped afterwards: the next step counts on from its wrapper.
    const marked = el.querySelector(`.${REST_CLASS}`)!;
    const wrapper = document.createElement("div");
    marked.replaceWith(wrapper);
    wrapper.appendChild(marked);
    runNext();
    expect(el.querySelectorAll(`.${REST_CLASS}`)).toHaveLength(1);
    expect(firstHidden(el)).toBe(FIRST_PART_CHARS / 1000 + 2 + STEP_CHARS / 1000);
  });

  it("finish shows everything and stops the steps; dispose takes the marker away", () => {
    const a = manualScheduler();
    const el = article(paras(60));
    fillPreview(el, a.scheduler).finish();
    expect(firstHidden(el)).toBeNull();
    expect(a.queue).toHaveLength(0);

    const b = manualScheduler();
    const again = article(paras(60));
    fillPreview(again, b.scheduler).dispose();
    expect(firstHidden(again)).toBeNull();
    expect(b.queue).toHaveLength(0);
  });
});
