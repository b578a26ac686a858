// Small mdast helpers shared by the construct passes.
import type { Nodes, Parents, RootContent } from "mdast";

export type AnyNode = Nodes & { children?: RootContent[]; value?: string };

// Visits every node with children, root first; `fn` may replace entries of the children list it is given.
export function eachParent(tree: AnyNode, fn: (parent: Parents) => void): void {
  const stack: AnyNode[] = [tree];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (!node.children) continue;
    fn(node as Parents);
    for (let i = node.children.length - 1; i >= 0; i--) stack.push(node.children[i] as AnyNode);
  }
}

// The raw-HTML value a block stands for: a html node itself, or a paragraph holding only one.
export function loneHtmlValue(node: AnyNode): string | null {
  if (node.type === "html") return node.value ?? "";
  if (node.type === "paragraph" && node.children?.length === 1 && node.children[0].type === "html") {
    return (node.children[0] as { value: string }).value;
  }
  return null;
}
