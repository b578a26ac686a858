// Lazy rendering of marked elements: those near the viewport at once, the rest when they come within the margin.
export const VIEWPORT_MARGIN_PX = 800;

export interface LazyItem {
  element: Element;
  key: string;
  rendered: boolean;
  rendering: Promise<void> | null;
}

export interface Hydration {
  dispose: () => void;
  materializeAll: () => Promise<void>;
}

export interface LazyRenderer<T extends LazyItem> {
  root: Element;
  items: T[];
  // The item's key as its element stands now; a result for an old key is dropped.
  currentKey: (item: T) => string | null;
  // Renders one item; `live()` says whether the result may still touch the page.
  render: (item: T, live: () => boolean) => Promise<void>;
}

// An element with no box (not shown yet: a long preview's later part) is not near; the observer sees it once shown.
export function nearViewport(el: Element): boolean {
  const view = el.ownerDocument.defaultView;
  const height = view?.innerHeight ?? 0;
  const box = el.getBoundingClientRect();
  if (box.width === 0 && box.height === 0 && box.top === 0 && box.left === 0) return false;
  return box.top < height + VIEWPORT_MARGIN_PX && box.bottom > -VIEWPORT_MARGIN_PX;
}

export function hydrateLazily<T extends LazyItem>(spec: LazyRenderer<T>): Hydration {
  const { root, items } = spec;
  const view = root.ownerDocument.defaultView as (Window & typeof globalThis) | null;
  let disposed = false;
  const byElement = new Map<Element, T>(items.map((i) => [i.element, i]));
  let observer: IntersectionObserver | null = null;

  const live = (item: T) => () =>
    !disposed && root.contains(item.element) && spec.currentKey(item) === item.key;

  const renderItem = (item: T): Promise<void> => {
    if (item.rendered) return Promise.resolve();
    if (item.rendering) return item.rendering;
    observer?.unobserve(item.element);
    item.rendering = spec
      .render(item, live(item))
      .catch(() => undefined)
      .finally(() => {
        item.rendering = null;
      });
    return item.rendering;
  };

  if (view && typeof view.IntersectionObserver === "function") {
    observer = new view.IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          const item = byElement.get(entry.target);
          if (item) void renderItem(item);
        }
      },
      { rootMargin: `${VIEWPORT_MARGIN_PX}px` },
    );
  }
  for (const item of items) {
    if (!observer || nearViewport(item.element)) void renderItem(item);
    else observer.observe(item.element);
  }

  return {
    dispose: () => {
      disposed = true;
      observer?.disconnect();
      observer = null;
    },
    materializeAll: async () => {
      await Promise.allSettled(items.map(renderItem));
    },
  };
}
