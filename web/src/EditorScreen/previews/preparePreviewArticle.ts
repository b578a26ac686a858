// Finishing of the preview article, in order: callouts, image blocks, table frames, page-break labels, previews, math.
import { hydrateMath } from "../../index/math";
import { attachTableFrames, decorateCallouts, labelPageBreaks, setMaterializeHook, wrapTables } from "../../tableFrames";
import { hydrateCodePreviews } from "./hydrateCodePreviews";
import { flagImageBlocks } from "./imageBlocks";
import { fillPreview } from "./previewFill";

// `stepped`: a long document shows its first screens at once and the rest in steps (the first showing of a file).
export function preparePreviewArticle(article: HTMLElement, options: { stepped?: boolean } = {}): () => void {
  decorateCallouts(article);
  flagImageBlocks(article);
  // Before the rest is hidden: under the rule that hides it, each insertion restyles every block after it.
  wrapTables(article);
  const fill = options.stepped ? fillPreview(article) : null;
  const frames = attachTableFrames(article, { wrapTables: true });
  labelPageBreaks(article);
  const previews = hydrateCodePreviews(article);
  const math = hydrateMath(article);
  const removeHook = setMaterializeHook(article, async () => {
    fill?.finish();
    await previews.materializeAll();
    await math.materializeAll();
  });
  return () => {
    removeHook();
    previews.dispose();
    math.dispose();
    frames();
    fill?.dispose();
  };
}
