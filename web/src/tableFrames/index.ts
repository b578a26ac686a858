// Finishing shared by the preview, the rich editor and printing: address tests, table frames, page breaks, callouts.
export { isRemoteImageSource, needsNoLocalResolution, isSafeLink, isAnchorLink, isWebOrMailUrl, isMarkdownPath } from "./urls";
export { createScrollShadows, measureScrollport, type ScrollMeasurement, type ScrollShadowOptions } from "./scrollShadows";
export { attachTableFrames, frameTablesForPrint, wrapTables } from "./tables";
export { labelPageBreaks, convertPageBreakComments, clearPageBreakLabels } from "./pageBreaks";
export {
  decorateCallouts,
  createCalloutIcon,
  parseCalloutMarker,
  calloutTypeOf,
  calloutRawType,
  calloutDefaultTitle,
} from "./callouts";
export { MATERIALIZE_HOOK, __tolvMaterializeDeferredContent, setMaterializeHook, getMaterializeHook, type MaterializeHook } from "./hook";
