// The formatting menus placed on the editing surface: they read the surface's selection, context anchor and
// current editor. The image and AI entries call what their own features pass in.
import { useEditorSurface } from "../editorSurfaceContext";
import { FormattingMenus } from "./FormattingMenus";
import type { Point } from "./popupGeometry";

export interface SurfaceMenusProps {
  onInsertImage?: () => void;
  onGenerateImage?: (position: Point & { width: number }) => void;
  onOpenAi?: (position: Point & { width: number }) => void;
  // The AI panel is open: the toolbar stands aside.
  hidden?: boolean;
}

export function SurfaceMenus(props: SurfaceMenusProps) {
  const surface = useEditorSurface();
  if (!surface) return null;
  const anchor = surface.contextAnchor;
  return (
    <FormattingMenus
      editor={{ runCommand: surface.runCommand }}
      selection={surface.selection}
      contextAnchor={anchor ? { left: anchor.x, top: anchor.y } : null}
      readOnly={surface.toolbarReadOnly || props.hidden === true}
      onContextAnchorClear={surface.clearContextAnchor}
      onInsertImage={props.onInsertImage}
      onGenerateImage={props.onGenerateImage}
      onOpenAi={props.onOpenAi}
      editorRoot={surface.editorRoot}
      linkEditor={surface.linkEditor}
      onLinkEditorChange={surface.setLinkEditor}
    />
  );
}
