export { hydrateMath } from "./hydrateMath";
export { preloadMathTypesetter, renderMathToString, applyRenderedMath, loadMathTypesetter } from "./typesetter";
export { hydrateLazily, nearViewport, VIEWPORT_MARGIN_PX, type Hydration, type LazyItem } from "./viewportQueue";
