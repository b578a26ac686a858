// The program's own Markdown constructs, registered in this order between the CommonMark and GFM presets.
// Each is self-contained: its syntax-tree pass, its node and its writer.
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import type { Handle } from "mdast-util-to-markdown";
import { calloutConstruct, calloutHandler } from "./callout";
import { cjkEmphasisConstruct } from "./cjkEmphasis";
import { htmlCommentConstruct } from "./htmlComment";
import { imageHandler, imageWidthConstruct } from "./imageWidth";
import { pageBreakConstruct } from "./pageBreak";

export const constructPlugins: MilkdownPlugin[][] = [
  cjkEmphasisConstruct,
  htmlCommentConstruct,
  pageBreakConstruct,
  calloutConstruct,
  imageWidthConstruct,
];

export const constructHandlers: Record<string, Handle> = {
  callout: calloutHandler,
  image: imageHandler,
};
