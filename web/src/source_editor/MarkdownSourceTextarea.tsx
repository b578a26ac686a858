// A textarea over a drawn copy of its text (line numbers, token colours, search marks, the problem line), with its
// own undo history. The copy is patched line by line outside React so typing stays cheap on large documents.
import {
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type TextareaHTMLAttributes,
  type UIEvent,
} from "react";
import "./sourceEditor.css";
import { handleSourceClipboardShortcut } from "../index/clipboard/clipboard";
import { CopyModel } from "./copyModel";
import { CopyView } from "./copyView";
import { changedStretch, mapOffset } from "./caret";
import { SourceHistory } from "./history";
import { editorKeyAction } from "./keys";
import { scrollTopForLine } from "./lines";

type TextareaRest = Omit<
  TextareaHTMLAttributes<HTMLTextAreaElement>,
  "value" | "defaultValue" | "onChange" | "onKeyDown" | "onScroll" | "className"
>;

export interface MarkdownSourceTextareaProps extends TextareaRest {
  value?: string;
  highlightValue?: string;
  defaultValue?: string;
  historyKey?: string;
  issueLine?: number | null;
  scrollToLine?: number | null;
  searchQuery?: string;
  onValueChange?: (text: string) => void;
  onKeyDown?: (event: ReactKeyboardEvent<HTMLTextAreaElement>) => void;
  onScroll?: (event: UIEvent<HTMLTextAreaElement>) => void;
  className?: string;
}

const OWN_TEXTS_KEPT = 16;

function nextFrame(fn: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(fn);
  else setTimeout(fn, 0);
}

export const MarkdownSourceTextarea = forwardRef<HTMLTextAreaElement, MarkdownSourceTextareaProps>(
  function MarkdownSourceTextarea(props, ref) {
    const {
      value,
      highlightValue,
      defaultValue = "",
      historyKey,
      issueLine = null,
      scrollToLine = null,
      searchQuery = "",
      onValueChange,
      onKeyDown,
      onScroll,
      className,
      ...rest
    } = props;
    const readOnly = rest.readOnly === true;
    const given = String(value ?? highlightValue ?? defaultValue);

    const [text, setText] = useState(given);
    const textRef = useRef(text);
    const history = useRef<SourceHistory | null>(null);
    if (history.current === null) history.current = new SourceHistory(given);
    const textareaRef = useRef<HTMLTextAreaElement>(null);
    const wrapperRef = useRef<HTMLDivElement>(null);
    const copyRef = useRef<HTMLPreElement>(null);
    const codeRef = useRef<HTMLElement>(null);
    const model = useRef(new CopyModel());
    const view = useRef<CopyView | null>(null);
    const gutter = useRef<number | null>(null);
    const drawnQuery = useRef<string | null>(null);
    const [lineNumbers, setLineNumbers] = useState(true);
    const keyRef = useRef(historyKey);
    const lastGiven = useRef(given);
    const onValueChangeRef = useRef(onValueChange);
    onValueChangeRef.current = onValueChange;
    // The last texts the user's own edits left since a text was last taken from outside: one of them arriving
    // again is an older render of this editor's own text, never newer than what the user has typed since.
    const ownTexts = useRef<string[]>([]);
    // A text set from outside replaces the text area's value, which puts the browser's caret at the end: the
    // selection (and scroll position) the user had is carried over the change and put back once it is drawn.
    const carried = useRef<{ text: string; start: number; end: number; direction: "forward" | "backward" | "none"; top: number } | null>(null);
    const carrySelection = (before: string, after: string) => {
      const t = textareaRef.current;
      if (!t || t.value !== before) return;
      const stretch = changedStretch(before, after);
      carried.current = {
        text: after,
        start: mapOffset(before, after, t.selectionStart, stretch),
        end: mapOffset(before, after, t.selectionEnd, stretch),
        direction: t.selectionDirection ?? "none",
        top: t.scrollTop,
      };
    };

    useImperativeHandle(ref, () => textareaRef.current as HTMLTextAreaElement, []);

    // A new key starts a new history; a text arriving from the host that the history does not hold is an entry
    // of its own, so an undo steps back to the editor's previous text and a redo brings the arrival back.
    if (keyRef.current !== historyKey) {
      keyRef.current = historyKey;
      lastGiven.current = given;
      history.current.reset(given);
      if (given !== textRef.current) {
        carrySelection(textRef.current, given);
        textRef.current = given;
        setText(given);
      }
    } else if (given !== lastGiven.current) {
      lastGiven.current = given;
      if (given !== textRef.current && !ownTexts.current.includes(given)) {
        ownTexts.current = [];
        history.current.push(given);
        carrySelection(textRef.current, given);
        textRef.current = given;
        setText(given);
      }
    }
    const shown = textRef.current;

    const change = useCallback((next: string) => {
      ownTexts.current.push(next);
      if (ownTexts.current.length > OWN_TEXTS_KEPT) ownTexts.current.shift();
      textRef.current = next;
      setText(next);
      history.current!.push(next);
      onValueChangeRef.current?.(next);
    }, []);

    // The browser's own cut and paste already reported their text through the change event.
    const clipboardChange = useCallback(
      (next: string) => {
        if (next !== textRef.current) change(next);
      },
      [change],
    );

    // Undo and redo: the caret goes to the end of what changed.
    const apply = useCallback((entry: string) => {
      const textarea = textareaRef.current;
      const before = textRef.current;
      const stretch = changedStretch(before, entry);
      const caret = entry.length - stretch.suffix;
      textRef.current = entry;
      if (textarea) {
        textarea.value = entry;
        textarea.setSelectionRange(caret, caret);
      }
      setText(entry);
      onValueChangeRef.current?.(entry);
      nextFrame(() => {
        const t = textareaRef.current;
        if (!t) return;
        t.focus();
        if (t.value === entry) t.setSelectionRange(caret, caret);
      });
    }, []);

    useLayoutEffect(() => {
      const c = carried.current;
      const t = textareaRef.current;
      if (!c || !t) return;
      carried.current = null;
      if (t.value !== c.text) return;
      t.setSelectionRange(c.start, c.end, c.direction);
      t.scrollTop = c.top;
    }, [shown]);

    const measureGutter = useCallback(() => {
      const textarea = textareaRef.current;
      const wrapper = wrapperRef.current;
      if (!textarea || !wrapper) return;
      const width = Math.max(0, textarea.offsetWidth - textarea.clientWidth);
      if (width === gutter.current) return;
      gutter.current = width;
      wrapper.style.setProperty("--source-editor-scroll-gutter", width + "px");
    }, []);

    // The drawn copy follows the text, the query and the problem line.
    useLayoutEffect(() => {
      const code = codeRef.current;
      if (!code) return;
      if (view.current === null) view.current = new CopyView(code);
      const splice = model.current.update(shown, searchQuery);
      if (splice.full || splice.removed > 0 || splice.inserted.length > 0 || drawnQuery.current !== searchQuery)
        view.current.apply(splice);
      drawnQuery.current = searchQuery;
      view.current.setIssueLine(issueLine);
      setLineNumbers(splice.mode === "lines");
      measureGutter();
    }, [shown, searchQuery, issueLine, measureGutter]);

    // Scroll to the target line on the next frame, the copy taking the same position.
    const target = scrollToLine ?? issueLine;
    useEffect(() => {
      if (target === null || target === undefined || !(target >= 1)) return;
      nextFrame(() => {
        const textarea = textareaRef.current;
        if (!textarea) return;
        const lineHeight = parseFloat(getComputedStyle(textarea).lineHeight);
        textarea.scrollTop = scrollTopForLine(target, lineHeight, textarea.clientHeight);
        if (copyRef.current) copyRef.current.scrollTop = textarea.scrollTop;
      });
    }, [target, issueLine, shown]);

    // Resizes change the scroll bar's width; measured once per frame.
    useEffect(() => {
      const textarea = textareaRef.current;
      if (!textarea || typeof ResizeObserver === "undefined") return;
      let pending = false;
      const observer = new ResizeObserver(() => {
        if (pending) return;
        pending = true;
        nextFrame(() => {
          pending = false;
          measureGutter();
        });
      });
      observer.observe(textarea);
      return () => observer.disconnect();
    }, [measureGutter]);

    const handleChange = (e: ChangeEvent<HTMLTextAreaElement>) => change(e.target.value);

    const handleScroll = (e: UIEvent<HTMLTextAreaElement>) => {
      const copy = copyRef.current;
      if (copy) {
        copy.scrollTop = e.currentTarget.scrollTop;
        copy.scrollLeft = e.currentTarget.scrollLeft;
      }
      onScroll?.(e);
    };

    const handleKeyDown = (e: ReactKeyboardEvent<HTMLTextAreaElement>) => {
      const action = editorKeyAction(e);
      const textarea = e.currentTarget;
      if (action === "select-all") {
        e.preventDefault();
        textarea.select();
        return;
      }
      if (action === "undo" || action === "redo") {
        e.preventDefault();
        if (readOnly) return;
        const entry = action === "undo" ? history.current!.undo() : history.current!.redo();
        if (entry !== null) apply(entry);
        return;
      }
      if (action === "clipboard" && handleSourceClipboardShortcut(e, textarea, { readOnly, onChange: clipboardChange }))
        return;
      onKeyDown?.(e);
    };

    return (
      <div
        ref={wrapperRef}
        className="markdown-source-editor"
        data-line-numbers={lineNumbers ? "true" : "false"}
        data-readonly={readOnly ? "true" : "false"}
      >
        <pre ref={copyRef} className="markdown-source-highlight" aria-hidden="true">
          <code ref={codeRef} />
        </pre>
        <textarea
          {...rest}
          ref={textareaRef}
          className={className}
          data-highlighted={lineNumbers ? "true" : "false"}
          value={shown}
          onChange={handleChange}
          onKeyDown={handleKeyDown}
          onScroll={handleScroll}
        />
      </div>
    );
  },
);
MarkdownSourceTextarea.displayName = "MarkdownSourceTextarea";
