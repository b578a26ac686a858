// The diagram renderer, loaded on first use, set up before every rendering with our safety options and theme colours.
import { remoteImagesAllowed } from "../images/remoteImageGate";
import { diagramSecureKeys, withoutRemoteImageShapes } from "./diagramRemoteImages";
import { cleanDiagramSvg } from "./svgCleanup";

import type { MermaidConfig } from "mermaid";

type Mermaid = typeof import("mermaid").default;

let loading: Promise<Mermaid> | null = null;

function loadMermaid(): Promise<Mermaid> {
  if (!loading) {
    loading = import("mermaid").then(
      (mod) => mod.default,
      (error) => {
        loading = null;
        throw error;
      },
    );
  }
  return loading;
}

const DEFAULT_FONT = '"Pretendard Variable", Pretendard, system-ui, sans-serif';

const THEME_PROPERTIES: Record<string, string[]> = {
  "--reader-page": [
    "background", "secondaryColor", "tertiaryColor", "clusterBkg", "edgeLabelBackground",
    // Text on the coloured series below, and the gantt chart's alternate rows.
    "pieSectionTextColor", "taskTextColor", "altSectionBkgColor",
  ],
  "--reader-subtle": ["mainBkg", "primaryColor", "noteBkgColor", "sectionBkgColor", "sectionBkgColor2", "excludeBkgColor"],
  "--reader-text": [
    "primaryTextColor", "textColor", "noteTextColor",
    "pieTitleTextColor", "pieLegendTextColor", "titleColor", "taskTextOutsideColor", "taskTextDarkColor",
  ],
  "--reader-border": ["primaryBorderColor", "nodeBorder", "clusterBorder", "noteBorderColor", "pieStrokeColor", "pieOuterStrokeColor", "gridColor"],
  "--reader-muted": ["lineColor", "doneTaskBkgColor", "doneTaskBorderColor"],
  "--accent": ["taskBkgColor", "taskBorderColor", "activeTaskBorderColor"],
  "--syntax-variable": ["activeTaskBkgColor"],
  "--danger": ["critBkgColor", "critBorderColor", "todayLineColor"],
};

// The colours of a diagram's series, in order: pie slices, journey sections, the branches of timelines, mind maps
// and git graphs. The diagram kinds derive these from the primary colour otherwise, which here is a near-white.
const SERIES_PROPERTIES = [
  "--accent", "--syntax-keyword", "--syntax-string", "--syntax-number",
  "--syntax-variable", "--syntax-function", "--danger", "--reader-accent",
];
const SERIES_VARIABLES: [prefix: string, first: number, count: number][] = [
  ["pie", 1, 12],
  ["cScale", 0, 12],
  ["fillType", 0, 8],
  ["git", 0, 8],
];

export function diagramThemeVariables(styleRoot: Element): Record<string, string> {
  const style = getComputedStyle(styleRoot);
  const read = (name: string) => style.getPropertyValue(name).trim();
  const vars: Record<string, string> = { fontFamily: read("--tolv-body-font-family") || DEFAULT_FONT };
  for (const [property, names] of Object.entries(THEME_PROPERTIES)) {
    const value = read(property);
    for (const name of names) vars[name] = value;
  }
  const series = SERIES_PROPERTIES.map(read);
  for (const [prefix, first, count] of SERIES_VARIABLES)
    for (let i = 0; i < count; i++) vars[prefix + (first + i)] = series[i % series.length];
  const onSeries = read("--reader-page");
  for (let i = 0; i < 12; i++) vars["cScaleLabel" + i] = onSeries;
  return vars;
}

function diagramId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === "function") return "mermaid-" + c.randomUUID();
  return "mermaid-" + Date.now().toString(36) + "-" + Math.random().toString(36).slice(2);
}

function scratchContainer(): HTMLDivElement {
  const div = document.createElement("div");
  div.setAttribute("aria-hidden", "true");
  div.style.cssText =
    "position:fixed;top:0;left:0;width:1000px;height:1px;overflow:hidden;opacity:0;pointer-events:none;z-index:-1";
  document.body.appendChild(div);
  return div;
}

export function diagramOptions(styleRoot: Element, allowRemote: boolean): MermaidConfig {
  return {
    startOnLoad: false,
    secure: diagramSecureKeys(allowRemote),
    securityLevel: "strict",
    theme: "base",
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    themeVariables: diagramThemeVariables(styleRoot),
  };
}

export async function renderMermaidSvg(source: string, styleRoot: Element = document.documentElement): Promise<SVGSVGElement> {
  const mermaid = await loadMermaid();
  const allowRemote = remoteImagesAllowed();
  mermaid.initialize(diagramOptions(styleRoot, allowRemote));
  const scratch = scratchContainer();
  try {
    const { svg } = await mermaid.render(diagramId(), allowRemote ? source : withoutRemoteImageShapes(source), scratch);
    return cleanDiagramSvg(svg, document);
  } finally {
    scratch.remove();
  }
}

export async function renderMermaidHtml(source: string, styleRoot: Element = document.documentElement): Promise<string> {
  return (await renderMermaidSvg(source, styleRoot)).outerHTML;
}
