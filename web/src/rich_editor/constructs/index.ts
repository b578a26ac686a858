// The program's own Markdown constructs, registered in this order between the CommonMark and GFM presets.
// (The math construct's views and typing rule are the adapter's: they need the page.)
// Each is self-contained: its syntax-tree pass, its node and its writer.
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import type { Handle } from "mdast-util-to-markdown";
import { calloutConstruct, calloutHandler } from "./callout";
import { cjkEmphasisConstruct } from "./cjkEmphasis";
import { escapedAutolinkConstruct } from "./escapedAutolink";
import { htmlCommentConstruct } from "./htmlComment";
import { imageHandler, imageWidthConstruct } from "./imageWidth";
import { linkTargetConstruct } from "./linkTarget";
import { mathConstruct } from "./math";
import { pageBreakConstruct } from "./pageBreak";

export const constructPlugins: MilkdownPlugin[][] = [
  mathConstruct,
  cjkEmphasisConstruct,
  escapedAutolinkConstruct,
  htmlCommentConstruct,
  pageBreakConstruct,
  calloutConstruct,
  imageWidthConstruct,
  linkTargetConstruct,
];

export const constructHandlers: Record<string, Handle> = {
  callout: calloutHandler,
  image: imageHandler,
};
