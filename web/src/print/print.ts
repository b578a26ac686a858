// Paper, orientation and margin tables and what follows from them: the printable width and the @page rule.
// WebKitGTK ignores @page when the host prints to a file, so the host applies the same three values itself.

export interface PrintLayoutOptions {
  paper: string;
  orientation: string;
  margin: string;
}

export const PRINT_PAPER_OPTIONS = ["A4", "Letter"] as const;
export const PRINT_ORIENTATION_OPTIONS = ["portrait", "landscape"] as const;
export const PRINT_MARGIN_OPTIONS = ["narrow", "normal", "wide"] as const;

export const PAPER_SIZES: Record<string, { cssSize: string; widthMm: number; heightMm: number }> = {
  A4: { cssSize: "A4", widthMm: 210, heightMm: 297 },
  Letter: { cssSize: "Letter", widthMm: 215.9, heightMm: 279.4 },
};

export const MARGIN_SIZES: Record<string, { topMm: number; sideMm: number; bottomMm: number }> = {
  narrow: { topMm: 12, sideMm: 12, bottomMm: 12 },
  normal: { topMm: 20, sideMm: 20, bottomMm: 20 },
  wide: { topMm: 25, sideMm: 25, bottomMm: 25 },
};

export const CSS_PX_PER_MM = 96 / 25.4;

function paperOf(options: PrintLayoutOptions) {
  const paper = Object.hasOwn(PAPER_SIZES, options.paper) ? PAPER_SIZES[options.paper] : undefined;
  if (!paper) throw new Error(`unknown paper: ${options.paper}`);
  return paper;
}

function marginOf(options: PrintLayoutOptions) {
  const margin = Object.hasOwn(MARGIN_SIZES, options.margin) ? MARGIN_SIZES[options.margin] : undefined;
  if (!margin) throw new Error(`unknown margin: ${options.margin}`);
  return margin;
}

export function buildPrintPageCss(options: PrintLayoutOptions): string {
  const paper = paperOf(options);
  const m = marginOf(options);
  return `@page { size: ${paper.cssSize} ${options.orientation}; margin: ${m.topMm}mm ${m.sideMm}mm ${m.bottomMm}mm; }`;
}

export function printContentWidthPx(options: PrintLayoutOptions): number {
  const paper = paperOf(options);
  const m = marginOf(options);
  const pageMm = options.orientation === "landscape" ? paper.heightMm : paper.widthMm;
  return Math.max(1, Math.floor((pageMm - 2 * m.sideMm) * CSS_PX_PER_MM + 0.5));
}
