// The math typesetter, loaded on first use with its style sheet; a failed load is forgotten so the next one retries.
import katexCssUrl from "katex/dist/katex.min.css?url";

type Katex = typeof import("katex").default;

const MARKER = "tolv-math-source";
let loaded: Katex | null = null;
let loading: Promise<Katex> | null = null;
let sheetAdded = false;

function addStyleSheet() {
  if (sheetAdded || typeof document === "undefined") return;
  sheetAdded = true;
  const link = document.createElement("link");
  link.rel = "stylesheet";
  link.href = katexCssUrl;
  link.setAttribute("data-tolv-math-style", "true");
  // A sheet that fails to load only leaves the formulas unstyled.
  link.onerror = () => undefined;
  document.head.appendChild(link);
}

export function loadMathTypesetter(): Promise<Katex> {
  if (loaded) return Promise.resolve(loaded);
  if (!loading) {
    addStyleSheet();
    loading = import("katex").then(
      (mod) => {
        loaded = mod.default;
        return loaded;
      },
      (error) => {
        loading = null;
        throw error;
      },
    );
  }
  return loading;
}

export function preloadMathTypesetter(html: string): Promise<void> {
  if (!html.includes(MARKER)) return Promise.resolve();
  return loadMathTypesetter().then(
    () => undefined,
    () => undefined,
  );
}

export function typesetWith(katex: Katex, source: string, display: boolean): string {
  return katex.renderToString(source, { displayMode: display, throwOnError: false, trust: false, strict: "ignore" });
}

export async function renderMathToString(source: string, display: boolean): Promise<string> {
  return typesetWith(await loadMathTypesetter(), source, display);
}

export function applyRenderedMath(element: Element, html: string, display: boolean): void {
  element.classList.remove("tolv-math-source", "tolv-math-error");
  element.classList.add("tolv-math-rendered");
  element.classList.toggle("tolv-math-display", display);
  element.setAttribute("data-math-display", display ? "true" : "false");
  element.innerHTML = html;
}
