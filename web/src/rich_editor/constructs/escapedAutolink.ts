// A web address whose ":" or "www." dot is escaped is text, not a link: the host's renderer reads it so, and the
// serializer writes typed addresses that way. The syntax tree's address finder looks at text after escapes are
// undone, so the links it made are checked against the source and undone where the address was written escaped.
import { $remark } from "@milkdown/kit/utils";
import type { Parents, RootContent } from "mdast";
import { eachParent, type AnyNode } from "./shared";

// The address's start as written plainly and as written escaped (protocol ":" or the dot after "www").
function forms(text: string): { plain: string; escaped: string } | null {
  const protocol = /^(https?):\/\/(.{0,12})/i.exec(text);
  if (protocol) return { plain: `${protocol[1]}://${protocol[2]}`, escaped: `${protocol[1]}\\://${protocol[2]}` };
  const www = /^(www)\.(.{0,12})/i.exec(text);
  if (www) return { plain: `${www[1]}.${www[2]}`, escaped: `${www[1]}\\.${www[2]}` };
  return null;
}

export function undoEscapedAutolinks(tree: AnyNode, source: string | null): void {
  if (source === null) return;
  eachParent(tree, (parent: Parents) => {
    const start = parent.position?.start.offset;
    const end = parent.position?.end.offset;
    if (start === undefined || end === undefined) return;
    const written = source.slice(start, end);
    let cursor = 0;
    let undone = false;
    const kids = parent.children as RootContent[];
    for (let i = 0; i < kids.length; i++) {
      const node = kids[i] as AnyNode;
      // Only the finder's links have no place in the source; a link the parser read has one.
      if (node.type !== "link" || node.position || node.children?.length !== 1 || node.children[0].type !== "text") continue;
      const text = (node.children[0] as AnyNode).value ?? "";
      const f = forms(text);
      if (!f) continue;
      const plain = written.indexOf(f.plain, cursor);
      const escaped = written.indexOf(f.escaped, cursor);
      if (escaped >= 0 && (plain < 0 || escaped < plain)) {
        kids[i] = { type: "text", value: text };
        undone = true;
        cursor = escaped + f.escaped.length;
      } else if (plain >= 0) cursor = plain + f.plain.length;
    }
    // Text split by the finder and joined again reads as one run.
    for (let i = kids.length - 1; undone && i > 0; i--) {
      const a = kids[i - 1] as AnyNode;
      const b = kids[i] as AnyNode;
      if (a.type === "text" && b.type === "text") {
        kids.splice(i - 1, 2, { type: "text", value: (a.value ?? "") + (b.value ?? "") } as RootContent);
      }
    }
  });
}

export const escapedAutolinkRemark = $remark("tolvEscapedAutolinkRemark", () => () => (tree, file) => {
  undoEscapedAutolinks(tree as AnyNode, typeof file?.value === "string" ? file.value : null);
});

export const escapedAutolinkConstruct = [escapedAutolinkRemark].flat();
