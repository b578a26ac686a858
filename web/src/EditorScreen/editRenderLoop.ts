// Keeps the rendered HTML, contents and blocks in step with edits: one host render shortly after the last change,
// answers for a revision of the text that is no longer the document's are dropped.
import type { DocumentSnapshot } from "../index/native/records";
import { revisionOf, type DocumentRecord } from "../index/document/documentRules";

export const RENDER_DELAY_MS = 120;
export const LARGE_RENDER_DELAY_MS = 320;
export const LARGE_SOURCE_CHARS = 180_000;
export const MATH_SOURCE_MARKER = "tolv-math-source";

export const renderDelay = (source: string) =>
  source.length > LARGE_SOURCE_CHARS ? LARGE_RENDER_DELAY_MS : RENDER_DELAY_MS;

export interface RenderLoopDeps {
  render(source: string, path: string | null): Promise<DocumentSnapshot>;
  waitForMath(html: string): Promise<void>;
  // The newest record of the document, whatever has been rendered; null once the surface is replaced.
  latest(): DocumentRecord | null;
  commit(record: DocumentRecord): void;
}

// Renders `source`; answers null when it fails or when `current` says the answer is no longer wanted (checked on
// the answer and again after the math typesetter has loaded).
export async function renderChecked(
  deps: Pick<RenderLoopDeps, "render" | "waitForMath">,
  source: string,
  path: string | null,
  current: () => boolean,
): Promise<DocumentSnapshot | null> {
  let result: DocumentSnapshot;
  try {
    result = await deps.render(source, path);
  } catch {
    return null;
  }
  if (!current()) return null;
  if (result.html.includes(MATH_SOURCE_MARKER)) {
    await deps.waitForMath(result.html).catch(() => undefined);
    if (!current()) return null;
  }
  return result;
}

export class EditRenderLoop {
  private key: string;
  // The revision whose text the document's rendering shows.
  private rendered: number;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(private readonly deps: RenderLoopDeps, doc: DocumentRecord) {
    this.key = keyOf(doc);
    this.rendered = revisionOf(doc);
  }

  get lastRendered(): number {
    return this.rendered;
  }

  markRendered(revision: number): void {
    this.rendered = revision;
  }

  // After every document change.
  observe(doc: DocumentRecord): void {
    if (this.disposed) return;
    const key = keyOf(doc);
    if (key !== this.key) {
      this.key = key;
      this.rendered = revisionOf(doc);
      this.cancel();
      return;
    }
    if (revisionOf(doc) === this.rendered) return;
    this.cancel();
    this.timer = setTimeout(() => void this.fire(), renderDelay(doc.source));
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  dispose(): void {
    this.disposed = true;
    this.cancel();
  }

  private async fire(): Promise<void> {
    this.timer = null;
    const start = this.deps.latest();
    if (!start || revisionOf(start) === this.rendered) return;
    const revision = revisionOf(start);
    const current = () => {
      const now = this.deps.latest();
      return !this.disposed && now !== null && keyOf(now) === keyOf(start) && revisionOf(now) === revision;
    };
    const result = await renderChecked(this.deps, start.source, start.path, current);
    // Checked again here: the commit carries the newest record, whose revision must be the one rendered.
    const latest = this.deps.latest();
    if (!result || !latest || !current()) return;
    this.rendered = revision;
    this.deps.commit({ ...latest, html: result.html, headings: result.headings, blocks: result.blocks, revision });
  }
}

function keyOf(doc: DocumentRecord): string {
  return doc.id + "\u0000" + (doc.path ?? "");
}
