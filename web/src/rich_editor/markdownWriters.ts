// Writers set over the serializer's defaults. Strikethrough is written like the framework's strong and emphasis,
// without the serializer's character-reference encoding next to the run (`~~x~~です` must not become `&#x3067;`).
import type { Handle } from "mdast-util-to-markdown";

export const deleteHandler: Handle = (node, _parent, state, info) => {
  const tracker = state.createTracker(info);
  const exit = state.enter("strikethrough" as never);
  let value = tracker.move("~~");
  value += state.containerPhrasing(node, { ...tracker.current(), before: value, after: "~" });
  value += tracker.move("~~");
  exit();
  return value;
};
