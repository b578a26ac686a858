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
  "--reader-page": ["background", "secondaryColor", "tertiaryColor", "clusterBkg", "edgeLabelBackground"],
  "--reader-subtle": ["mainBkg", "primaryColor", "noteBkgColor"],
  "--reader-text": ["primaryTextColor", "textColor", "noteTextColor"],
  "--reader-border": ["primaryBorderColor", "nodeBorder", "clusterBorder", "noteBorderColor"],
  "--reader-muted": ["lineColor"],
};

export function diagramThemeVariables(styleRoot: Element): Record<string, string> {
  const style = getComputedStyle(styleRoot);
  const read = (name: string) => style.getPropertyValue(name).trim();
  const vars: Record<string, string> = { fontFamily: read("--tolv-body-font-family") || DEFAULT_FONT };
  for (const [property, names] of Object.entries(THEME_PROPERTIES)) {
    const value = read(property);
    for (const name of names) vars[name] = value;
  }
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
