// Writers set over the serializer's defaults. Strikethrough is written like the framework's strong and emphasis,
// without the serializer's character-reference encoding next to the run (`~~x~~です` must not become `&#x3067;`).
import type { Handle } from "mdast-util-to-markdown";
import { withoutEmptyLine } from "./constructs/callout";
import type { AnyNode } from "./constructs/shared";

export const deleteHandler: Handle = (node, _parent, state, info) => {
  const tracker = state.createTracker(info);
  const exit = state.enter("strikethrough" as never);
  let value = tracker.move("~~");
  value += state.containerPhrasing(node, { ...tracker.current(), before: value, after: "~" });
  value += tracker.move("~~");
  exit();
  return value;
};

// A link whose destination the serializer would write with escaped parentheses is written in angle brackets:
// `\(` in a destination reads as the opening of a formula (the pre-pass finds `\(...\)` anywhere in a line).
export function linkHandler(base: Handle): Handle {
  return (node, parent, state, info) => {
    const written = base(node, parent, state, info);
    const url = (node as { url?: string }).url ?? "";
    if (!/[()]/.test(url)) return written;
    const title = (node as { title?: string | null }).title;
    // Escaped as the writer escapes it inside the link.
    const inLink = (construct: string, before: string, after: string) => {
      const exitLink = state.enter("link");
      const exit = state.enter(construct as never);
      const out = state.safe(url, { before, after });
      exit();
      exitLink();
      return out;
    };
    const raw = inLink("destinationRaw", "(", title ? " " : ")");
    if (!/\\[()]/.test(raw)) return written;
    const at = written.lastIndexOf("](" + raw);
    if (at < 0) return written;
    const literal = inLink("destinationLiteral", "<", ">").replace(/\\([()])/g, "$1");
    return written.slice(0, at) + "](<" + literal + ">" + written.slice(at + 2 + raw.length);
  };
}

// An empty paragraph is written as `<br />` so that it survives; in a table cell it is just an empty cell.
export function htmlHandler(base: Handle): Handle {
  return (node, parent, state, info) => {
    const value = (node as { value?: string }).value ?? "";
    if (value === "<br />" && state.stack.includes("tableCell" as never)) return "";
    return base(node, parent, state, info);
  };
}

// A quote or list item holding only an empty paragraph is written empty: its `<br />` line would be a line break
// to any other reader.
export function emptyContainerHandler(base: Handle): Handle {
  return (node, parent, state, info) => base(withoutEmptyLine(node as AnyNode) as never, parent, state, info);
}

// A list with an item read with a blank line inside it is loose to every reader. Where that blank line stood before
// something the editor does not show (a definition), the item has no two blocks to write it between: the list's
// items are written apart instead.
export function looseListHandler(base: Handle): Handle {
  return (node, parent, state, info) => {
    const list = node as { spread?: boolean | null; children?: { spread?: boolean | null; children?: unknown[] }[] };
    const loose = !list.spread && (list.children ?? []).some((item) => item.spread === true && (item.children ?? []).length < 2);
    return base((loose ? { ...list, spread: true } : node) as never, parent, state, info);
  };
}

function nextToBreak(parent: AnyNode, node: AnyNode): boolean {
  const kids = (parent.children ?? []) as AnyNode[];
  const at = kids.indexOf(node);
  const isBreak = (n: AnyNode | undefined) => !!n && (n.type === "break" || (n.type === "text" && n.value === "\n"));
  return at >= 0 && (isBreak(kids[at - 1]) || isBreak(kids[at + 1]));
}

// Text written so that it reads back as what the editor shows, to the host's renderer too:
// - a `[ ]` or `[x]` at the start of a list item's text would become a task box;
// - an `ftp://` address is a link to the host's renderer: its colon is not escaped (the editor reads it as text);
// - `[[name]]` is written plainly, as note-taking programs link it (it reads as the same text);
// - a no-break space is written as `&nbsp;`, as documents write it.
export function literalTextHandler(base: Handle): Handle {
  return (node, parent, state, info) => {
    const value = (node as { value?: string }).value ?? "";
    // A line break next to another is written as a character reference: two line ends in a row end the paragraph.
    if (value === "\n" && parent && nextToBreak(parent as unknown as AnyNode, node as unknown as AnyNode)) return "&#10;";
    // The framework's writer returns text ending in a blank unescaped: `- x ` or `<br> ` would become markup.
    // Its blank end stays as it is.
    const blank = /^[^*_\\]*\s+$/.test(value) ? /\s+$/.exec(value)![0] : null;
    let written = blank !== null
      ? state.safe(value.slice(0, value.length - blank.length), { ...info, after: blank[0], encode: [] }) + blank
      : base(node, parent, state, info);
    if (state.stack.includes("listItem" as never) && /^\[[ xX]\](?=\s|$)/.test(written)) written = "\\" + written;
    if (written.includes("\\:")) written = written.replace(/(^|[^A-Za-z0-9])(ftp)\\:(?=\/\/)/gi, "$1$2:");
    if (written.includes("\\[\\[")) written = written.replace(/\\\[\\\[([^[\]\\\n]+)\]\]/g, "[[$1]]");
    if (written.includes("\u00a0")) written = written.replace(/\u00a0/g, "&nbsp;");
    return written;
  };
}
