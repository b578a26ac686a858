// Finishing of the preview article, in order: callouts, image blocks, table frames, page-break labels, previews, math.
import { hydrateMath } from "../../index/math";
import { attachTableFrames, decorateCallouts, labelPageBreaks, setMaterializeHook } from "../../tableFrames";
import { hydrateCodePreviews } from "./hydrateCodePreviews";
import { flagImageBlocks } from "./imageBlocks";

export function preparePreviewArticle(article: HTMLElement): () => void {
  decorateCallouts(article);
  flagImageBlocks(article);
  const frames = attachTableFrames(article, { wrapTables: true });
  labelPageBreaks(article);
  const previews = hydrateCodePreviews(article);
  const math = hydrateMath(article);
  const removeHook = setMaterializeHook(article, async () => {
    await previews.materializeAll();
    await math.materializeAll();
  });
  return () => {
    removeHook();
    previews.dispose();
    math.dispose();
    frames();
  };
}
