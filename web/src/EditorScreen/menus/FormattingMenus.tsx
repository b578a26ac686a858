// The selection toolbar and the link editor together, wired to the current editor: what the editing surface
// mounts with one element.
import { useCallback, useState } from "react";
import { isSafeLink } from "../../rich_editor/editRules";
import type { SelectionContext } from "../editorHandle";
import { EditorBubbleMenu } from "./EditorBubbleMenu";
import { LinkEditorPopover } from "./LinkEditorPopover";
import type { Point } from "./popupGeometry";

export interface CommandTarget {
  runCommand(name: string, args?: unknown): boolean;
}

export interface FormattingMenusProps {
  editor: CommandTarget | null;
  selection: SelectionContext | null;
  contextAnchor?: Point | null;
  readOnly: boolean;
  onContextAnchorClear?: () => void;
  onInsertImage?: () => void;
  onGenerateImage?: (position: Point & { width: number }) => void;
  onOpenAi?: (position: Point & { width: number }) => void;
  editorRoot?: () => Element | null;
  // Where the link editor is open, when its owner keeps that (otherwise these menus do).
  linkEditor?: Point | null;
  onLinkEditorChange?: (place: Point | null) => void;
}

// An address is applied only when it passes the link rule; an unsafe one leaves the editor open, silently.
export function applyLink(editor: CommandTarget | null, text: string): boolean {
  if (!editor || !isSafeLink(text)) return false;
  editor.runCommand("link", { href: text });
  return true;
}

export function FormattingMenus(props: FormattingMenusProps) {
  const { editor, onContextAnchorClear } = props;
  const [ownLink, setOwnLink] = useState<Point | null>(null);
  const owned = props.onLinkEditorChange !== undefined;
  const link = owned ? (props.linkEditor ?? null) : ownLink;
  const setLink = owned ? props.onLinkEditorChange! : setOwnLink;
  const onLink = useCallback(
    (position: Point) => {
      setLink(position);
      onContextAnchorClear?.();
    },
    [onContextAnchorClear, setLink],
  );
  return (
    <>
      <EditorBubbleMenu
        selection={props.selection}
        contextAnchor={props.contextAnchor ?? null}
        readOnly={props.readOnly}
        onCommand={(command, payload) => editor?.runCommand(command, payload)}
        onLink={onLink}
        onInsertImage={props.onInsertImage}
        onGenerateImage={props.onGenerateImage}
        onOpenAi={props.onOpenAi}
        onContextAnchorClear={onContextAnchorClear}
        editorRoot={props.editorRoot}
      />
      <LinkEditorPopover
        open={link !== null}
        position={link}
        onApply={(text) => {
          if (applyLink(editor, text)) setLink(null);
        }}
        onClose={() => setLink(null)}
      />
    </>
  );
}
