// The test build's mount of the formatting menus beside the rich editor of the page hook.
import { createElement, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import type { RichEditorAdapter, SelectionContext } from "../../rich_editor/richEditorAdapter";
import { FormattingMenus } from "./FormattingMenus";

export function mountTestMenus(adapter: () => RichEditorAdapter | null): (context: SelectionContext) => void {
  let push: ((context: SelectionContext) => void) | null = null;
  function Menus() {
    const [selection, setSelection] = useState<SelectionContext | null>(null);
    const [anchor, setAnchor] = useState<{ left: number; top: number } | null>(null);
    useEffect(() => {
      push = setSelection;
      // A secondary click puts the caret under the pointer and opens the toolbar there.
      const onContext = (event: MouseEvent) => {
        const a = adapter();
        const root = document.getElementById("tolv-rich-editor-test");
        if (!a || !root?.contains(event.target as Node)) return;
        event.preventDefault();
        setSelection(a.setCursorFromPoint(event.clientX, event.clientY));
        setAnchor({ left: event.clientX, top: event.clientY });
      };
      document.addEventListener("contextmenu", onContext);
      return () => document.removeEventListener("contextmenu", onContext);
    }, []);
    return createElement(FormattingMenus, {
      editor: adapter(),
      selection,
      contextAnchor: anchor,
      readOnly: false,
      onContextAnchorClear: () => setAnchor(null),
      editorRoot: () => document.querySelector("#tolv-rich-editor-test .ProseMirror"),
    });
  }
  const host = document.createElement("div");
  host.id = "tolv-menus-test";
  host.style.cssText = "position:fixed;inset:0;pointer-events:none;z-index:20";
  const inner = document.createElement("div");
  inner.style.pointerEvents = "auto";
  host.append(inner);
  document.body.append(host);
  createRoot(inner).render(createElement(Menus));
  return (context) => push?.(context);
}
