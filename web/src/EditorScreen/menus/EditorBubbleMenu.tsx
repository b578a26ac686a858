// The floating selection toolbar of the rich editor: above the selected text or cells, or at the pointer after a
// secondary click. Each button runs a command of the current editor through `onCommand`.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { followLayout } from "../../index/followLayout";
import {
  ArrowDownToLine,
  ArrowLeftToLine,
  ArrowRightToLine,
  ArrowUpToLine,
  Bold,
  Code,
  Columns3,
  Image,
  ImagePlus,
  Italic,
  Link,
  List,
  ListChecks,
  ListOrdered,
  Quote,
  Rows3,
  SeparatorHorizontal,
  Sparkles,
  Table,
  X,
} from "lucide-react";
import { useMessages } from "../../index/messages/catalogue";
import type { SelectionContext } from "../editorHandle";
import { chooseCommands, HEADING_ITEMS, type ToolbarCommand } from "./commandTables";
import {
  aiAnchorPosition,
  headingMenuPosition,
  imageMenuPosition,
  measurePopup,
  placeToolbar,
  TOOLBAR_FALLBACK,
  viewportSize,
  unionBox,
  type Box,
  type Point,
  type ToolbarTarget,
} from "./popupGeometry";

export interface EditorBubbleMenuProps {
  selection: SelectionContext | null;
  contextAnchor?: Point | null;
  readOnly: boolean;
  onCommand: (command: string, payload?: unknown) => void;
  onLink: (position: Point) => void;
  onInsertImage?: () => void;
  onGenerateImage?: (position: Point & { width: number }) => void;
  onOpenAi?: (position: Point & { width: number }) => void;
  onContextAnchorClear?: () => void;
  // The rich editor's editable element; found in the page when not given.
  editorRoot?: () => Element | null;
}

const defaultRoot = () => document.querySelector(".ProseMirror");

// How long after a mouse release a bare caret waits before the toolbar shows at it: a second click of a double
// click comes within this time, and the toolbar must not be there to catch it. The page cannot read the desktop's
// setting; this is above the usual 400 ms.
export const CARET_TOOLBAR_DELAY_MS = 500;
// At a bare caret the toolbar sits over the lines above the caret, which the next click may well be aimed at. It
// lets presses through to the text until the pointer has rested on it this long: a pointer that crosses it on the
// way to a word clicks the word, not a button.
export const CARET_TOOLBAR_ARM_MS = 200;

const ICONS: Record<string, ReactNode> = {
  bold: <Bold size={15} />,
  italic: <Italic size={15} />,
  link: <Link size={15} />,
  bulletList: <List size={15} />,
  numberedList: <ListOrdered size={15} />,
  taskList: <ListChecks size={15} />,
  quote: <Quote size={15} />,
  codeBlock: <Code size={15} />,
  table: <Table size={15} />,
  image: <Image size={15} />,
  pageBreak: <SeparatorHorizontal size={15} />,
};

function tableIcon(id: string): ReactNode {
  const danger = id.startsWith("tableDelete");
  const base = id.includes("Row") ? <Rows3 size={16} strokeWidth={1.65} /> : id.includes("Column") ? <Columns3 size={16} strokeWidth={1.65} /> : <Table size={16} strokeWidth={1.65} />;
  const badge = danger ? <X size={10} strokeWidth={2} />
    : id === "tableAddRowBefore" ? <ArrowUpToLine size={10} strokeWidth={1.8} />
    : id === "tableAddRowAfter" ? <ArrowDownToLine size={10} strokeWidth={1.8} />
    : id === "tableAddColumnBefore" ? <ArrowLeftToLine size={10} strokeWidth={1.8} />
    : <ArrowRightToLine size={10} strokeWidth={1.8} />;
  return (
    <span className={"editor-table-action-icon" + (danger ? " is-danger" : "")}>
      <span className="editor-table-action-base">{base}</span>
      <span className="editor-table-action-badge">{badge}</span>
    </span>
  );
}

const boxOf = (r: DOMRect | undefined | null): Box | null => (r ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null);

function inside(root: Element, node: Node | null): boolean {
  return node !== null && root.contains(node);
}

function elementOf(node: Node | null): Element | null {
  return node instanceof Element ? node : node?.parentElement ?? null;
}

// Both ends of a non-collapsed page selection in table cells of the editor.
export function textInCells(root: Element | null, selection: globalThis.Selection | null): boolean {
  if (!root || !selection || selection.rangeCount === 0 || selection.isCollapsed) return false;
  const cell = (n: Node | null) => {
    const c = elementOf(n)?.closest("td, th");
    return c !== null && c !== undefined && root.contains(c);
  };
  return cell(selection.anchorNode) && cell(selection.focusNode);
}

function selectionHides(root: Element, selection: globalThis.Selection | null): boolean {
  if (root.querySelector("img.ProseMirror-selectednode, .ProseMirror-selectednode img")) return true;
  if (!selection || selection.rangeCount === 0) return false;
  const range = selection.getRangeAt(0);
  if (!inside(root, range.commonAncestorContainer)) return false;
  const inCode = (n: Node | null) => {
    const el = elementOf(n)?.closest("pre, code, .code-block, [data-type='code_block']");
    return el !== null && el !== undefined && root.contains(el);
  };
  if (inCode(selection.anchorNode) || inCode(selection.focusNode)) return true;
  if (!selection.isCollapsed && range.toString().trim() === "") {
    for (const img of root.querySelectorAll("img")) if (range.intersectsNode(img)) return true;
  }
  return false;
}

export function EditorBubbleMenu(props: EditorBubbleMenuProps) {
  const { selection, contextAnchor = null, readOnly, onCommand, onLink } = props;
  const { t } = useMessages();
  const toolbarRef = useRef<HTMLDivElement>(null);
  const headingRef = useRef<HTMLButtonElement>(null);
  const headingMenuRef = useRef<HTMLDivElement>(null);
  const imageMenuRef = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<Point | null>(null);
  const [headingMenu, setHeadingMenu] = useState<Point | null>(null);
  const [imageMenu, setImageMenu] = useState<Point | null>(null);
  const pressOutside = useRef(false);
  const frame = useRef<number | null>(null);
  const released = useRef(Number.NEGATIVE_INFINITY);
  const caretTimer = useRef<number | null>(null);
  const [atCaret, setAtCaret] = useState(false);
  const [armed, setArmed] = useState(false);
  const armTimer = useRef<number | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const root = useCallback(() => (latest.current.editorRoot ?? defaultRoot)(), []);
  const pageSelection = () => (typeof window.getSelection === "function" ? window.getSelection() : null);
  const choice = chooseCommands(selection, textInCells(root(), pageSelection()));

  const updateRef = useRef<() => void>(() => {});
  const schedule = useCallback(() => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => updateRef.current());
  }, []);

  const update = useCallback(() => {
    frame.current = null;
    const { selection: ctx, contextAnchor: anchor = null, readOnly: ro } = latest.current;
    const editor = root();
    const page = pageSelection();
    const current = chooseCommands(ctx, textInCells(editor, page));
    const hide = () => {
      setAtCaret(false);
      setArmed(false);
      setPosition(null);
      setHeadingMenu(null);
      setImageMenu(null);
    };
    if (ro || current.imageSelected || current.codeSelected || pressOutside.current || !editor || selectionHides(editor, page)) return hide();
    const size = measurePopup(toolbarRef.current, TOOLBAR_FALLBACK);
    let target: ToolbarTarget = null;
    let caret = false;
    if (anchor) {
      target = { anchor };
    } else if (ctx?.table?.cellSelection || !page || page.rangeCount === 0 || !inside(editor, page.getRangeAt(0).commonAncestorContainer)) {
      if (ctx?.table?.cellSelection) {
        const box = unionBox(Array.from(editor.querySelectorAll(".selectedCell"), (c) => c.getBoundingClientRect()));
        if (box) target = { box };
      }
    } else {
      const range = page.getRangeAt(0);
      // A bare caret shows the toolbar too (inserting at the cursor, AI text among it), but after a click only once
      // no second click can follow: shown at once, it would sit over the text the next click of a double click hits.
      const wait = range.collapsed && !ctx?.table ? released.current + CARET_TOOLBAR_DELAY_MS - performance.now() : 0;
      if (wait > 0) {
        if (caretTimer.current === null) {
          caretTimer.current = window.setTimeout(() => {
            caretTimer.current = null;
            schedule();
          }, wait);
        }
      } else {
        let rect: DOMRect | null = range.getBoundingClientRect();
        if (rect.width === 0 && rect.height === 0) rect = range.getClientRects()[0] ?? null;
        const box = boxOf(rect);
        if (box && (box.right > box.left || box.bottom > box.top)) target = { box };
        caret = range.collapsed && !ctx?.table;
      }
    }
    // The document shows from its scrolling surface's top down; above that the window's toolbar covers it.
    const visibleTop = Math.max(0, editor.closest(".editor-document-surface")?.getBoundingClientRect().top ?? 0);
    const next = placeToolbar(target, size, viewportSize(), visibleTop);
    if (!next) return hide();
    setAtCaret(caret);
    if (!caret) setArmed(false);
    setPosition((prev) => (prev && prev.left === next.left && prev.top === next.top ? prev : next));
  }, [root, schedule]);

  updateRef.current = update;

  useEffect(() => {
    const inMenus = (target: EventTarget | null) =>
      target instanceof Node && [toolbarRef, headingMenuRef, imageMenuRef].some((r) => r.current?.contains(target));
    const onDown = (event: MouseEvent) => {
      if (inMenus(event.target)) return;
      pressOutside.current = true;
      if (latest.current.contextAnchor) latest.current.onContextAnchorClear?.();
      update();
    };
    const onUp = () => {
      if (!pressOutside.current) return;
      released.current = performance.now();
      pressOutside.current = false;
      schedule();
    };
    const now = () => update();
    document.addEventListener("selectionchange", schedule);
    document.addEventListener("dblclick", schedule);
    document.addEventListener("keyup", schedule);
    document.addEventListener("mousedown", onDown, true);
    document.addEventListener("mouseup", onUp, true);
    const stopFollowing = followLayout(now);
    return () => {
      document.removeEventListener("selectionchange", schedule);
      document.removeEventListener("dblclick", schedule);
      document.removeEventListener("keyup", schedule);
      document.removeEventListener("mousedown", onDown, true);
      document.removeEventListener("mouseup", onUp, true);
      stopFollowing();
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
      if (caretTimer.current !== null) window.clearTimeout(caretTimer.current);
      caretTimer.current = null;
    };
  }, [schedule, update]);

  useLayoutEffect(() => {
    schedule();
  }, [selection, contextAnchor, readOnly, schedule]);

  // Arming the toolbar at a bare caret: the pointer has to rest on it first.
  const waiting = position !== null && atCaret && !armed;
  useEffect(() => {
    if (!waiting) return;
    const disarm = () => {
      if (armTimer.current !== null) window.clearTimeout(armTimer.current);
      armTimer.current = null;
    };
    const onMove = (event: MouseEvent) => {
      const box = toolbarRef.current?.getBoundingClientRect();
      const over = box !== undefined && event.clientX >= box.left && event.clientX <= box.right
        && event.clientY >= box.top && event.clientY <= box.bottom;
      if (!over) return disarm();
      if (armTimer.current === null) armTimer.current = window.setTimeout(() => {
        armTimer.current = null;
        setArmed(true);
      }, CARET_TOOLBAR_ARM_MS);
    };
    document.addEventListener("mousemove", onMove, true);
    document.addEventListener("mousedown", disarm, true);
    return () => {
      document.removeEventListener("mousemove", onMove, true);
      document.removeEventListener("mousedown", disarm, true);
      disarm();
    };
  }, [waiting]);

  useEffect(() => {
    if (!headingMenu && !imageMenu) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      setHeadingMenu(null);
      setImageMenu(null);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [headingMenu, imageMenu]);

  const keep = (event: ReactMouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
  };
  const toolbarBox = () => boxOf(toolbarRef.current?.getBoundingClientRect());
  const aiAnchor = () => aiAnchorPosition(position, toolbarBox());

  const run = (command: ToolbarCommand) => {
    setHeadingMenu(null);
    if (!position) return;
    if (command.id === "link") onLink(position);
    else if (command.id === "image") setImageMenu(imageMenuPosition(toolbarBox(), position));
    else onCommand(command.id);
  };

  const shown = position !== null;
  return (
    <>
      <div
        ref={toolbarRef}
        className="editor-bubble-menu"
        role="toolbar"
        aria-label={t("bubbleMenu")}
        aria-hidden={shown ? undefined : "true"}
        style={{ position: "fixed", left: position?.left ?? 0, top: position?.top ?? 0, opacity: shown ? 1 : 0, pointerEvents: shown && !waiting ? "auto" : "none" }}
        onMouseDown={keep}
      >
        {choice.groups.map((group, i) => (
          <span key={i} className="editor-bubble-command-group" role="group">
            {group.map((command) =>
              command.id === "heading" ? (
                <button
                  key={command.id}
                  ref={headingRef}
                  type="button"
                  className="editor-bubble-heading-button"
                  title={t(command.label)}
                  aria-label={t(command.label)}
                  aria-haspopup="menu"
                  aria-expanded={headingMenu !== null}
                  onClick={() => {
                    setImageMenu(null);
                    if (headingMenu || !position) setHeadingMenu(null);
                    else setHeadingMenu(headingMenuPosition(boxOf(headingRef.current?.getBoundingClientRect()), position));
                  }}
                >
                  <span className="editor-bubble-heading-icon">H</span>
                </button>
              ) : (
                <button key={command.id} type="button" title={t(command.label)} aria-label={t(command.label)} onClick={() => run(command)}>
                  {command.id.startsWith("table") && command.id !== "table" ? tableIcon(command.id) : ICONS[command.id]}
                </button>
              ),
            )}
          </span>
        ))}
        {choice.showAi && (
          <button
            type="button"
            className="editor-bubble-ai-button"
            title={t("aiAssistant")}
            aria-label={t("aiAssistant")}
            onClick={() => {
              const at = aiAnchor();
              if (at) props.onOpenAi?.(at);
            }}
          >
            <Sparkles size={15} />
          </button>
        )}
      </div>
      {shown && headingMenu && (
        <div ref={headingMenuRef} className="editor-heading-action-menu" role="menu" aria-label={t("formatHeading")}
          style={{ position: "fixed", left: headingMenu.left, top: headingMenu.top }} onMouseDown={keep}>
          {HEADING_ITEMS.map((item) => (
            <button key={item.label} type="button" role="menuitem" aria-label={t(item.label)}
              onClick={() => {
                setHeadingMenu(null);
                onCommand(item.command, item.payload);
              }}>
              {item.text}
            </button>
          ))}
        </div>
      )}
      {shown && imageMenu && (
        <div ref={imageMenuRef} className="editor-image-action-menu" role="menu" aria-label={t("insertImage")}
          style={{ position: "fixed", left: imageMenu.left, top: imageMenu.top }} onMouseDown={keep}>
          <button type="button" role="menuitem" onClick={() => {
            setImageMenu(null);
            props.onInsertImage?.();
          }}>
            <Image size={15} />
            <span>{t("chooseImage")}</span>
          </button>
          <button type="button" role="menuitem" onClick={() => {
            const at = aiAnchor();
            setImageMenu(null);
            if (at) props.onGenerateImage?.(at);
          }}>
            <ImagePlus size={15} />
            <span>{t("generateImage")}</span>
          </button>
        </div>
      )}
    </>
  );
}
