// The typing benchmark's floor: the framework's own view over the same schema and document, with none of our
// plug-ins, node views or React around it. Loaded only by the test build's page hook.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { EditorState } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";

export function mountBareEditor(root: HTMLElement, doc: ProseNode): EditorView {
  return new EditorView(root, { state: EditorState.create({ doc }) });
}
