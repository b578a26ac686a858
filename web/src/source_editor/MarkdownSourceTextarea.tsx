// A textarea over a drawn copy of its text (line numbers, token colours, search marks, the problem line), with its
// own undo history. A long text is held as a window of lines (windowedSource.ts); typing changes neither React
// state nor more of the page than the window.
import {
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type TextareaHTMLAttributes,
  type UIEvent,
} from "react";
import "./sourceEditor.css";
import { handleSourceClipboardShortcut, runBrowserCommand, type SourceClipboardText } from "../index/clipboard/clipboard";
import { changedStretch } from "./caret";
import { SourceHistory } from "./history";
import { editorKeyAction } from "./keys";
import { textAreaForm } from "./lines";
import { registerSourceEditor } from "./scrollToLine";
import { WindowedSource, type SelectionDirection, type SourceSelection } from "./windowedSource";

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
  onScroll?: (event: UIEvent<HTMLElement>) => void;
  className?: string;
}

// What hosts reach through the editor's reference: the whole text and the selection in it (the text area itself
// may hold only a window of it).
export interface SourceEditorHandle {
  readonly textarea: HTMLTextAreaElement | null;
  value(): string;
  selection(): SourceSelection;
  setSelection(start: number, end: number, direction?: SelectionDirection): void;
  focus(): void;
}

const OWN_TEXTS_KEPT = 16;

function nextFrame(fn: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(fn);
  else setTimeout(fn, 0);
}

export const MarkdownSourceTextarea = forwardRef<SourceEditorHandle, MarkdownSourceTextareaProps>(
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
    // The text in the text area's own form (line breaks as LF): every offset the editor hands out or takes in,
    // and every text it reports, is one of this form.
    const raw = String(value ?? highlightValue ?? defaultValue);
    const form = useRef<{ raw: string; text: string } | null>(null);
    if (form.current?.raw !== raw) form.current = { raw, text: textAreaForm(raw) };
    const given = form.current.text;

    const textRef = useRef(given);
    const history = useRef<SourceHistory | null>(null);
    if (history.current === null) history.current = new SourceHistory(given);
    const textareaRef = useRef<HTMLTextAreaElement>(null);
    const scrollerRef = useRef<HTMLDivElement>(null);
    const aboveRef = useRef<HTMLDivElement>(null);
    const boxRef = useRef<HTMLDivElement>(null);
    const belowRef = useRef<HTMLDivElement>(null);
    const codeRef = useRef<HTMLElement>(null);
    const source = useRef<WindowedSource | null>(null);
    const [lineNumbers, setLineNumbers] = useState(true);
    const keyRef = useRef(historyKey);
    const lastGiven = useRef(given);
    // Texts taken from outside, counted; the window shows a new one at the next layout, carrying the selection over.
    const arrivals = useRef(0);
    const shownArrivals = useRef(0);
    const onValueChangeRef = useRef(onValueChange);
    onValueChangeRef.current = onValueChange;
    const readOnlyRef = useRef(readOnly);
    readOnlyRef.current = readOnly;
    // The last texts the user's own edits left since a text was last taken from outside: one of them arriving
    // again is an older render of this editor's own text, never newer than what the user has typed since.
    const ownTexts = useRef<string[]>([]);

    // A new key starts a new history; a text arriving from the host that the history does not hold is an entry
    // of its own, so an undo steps back to the editor's previous text and a redo brings the arrival back.
    if (keyRef.current !== historyKey) {
      keyRef.current = historyKey;
      lastGiven.current = given;
      history.current.reset(given);
      if (given !== textRef.current) {
        textRef.current = given;
        arrivals.current++;
      }
    } else if (given !== lastGiven.current) {
      lastGiven.current = given;
      if (given !== textRef.current && !ownTexts.current.includes(given)) {
        ownTexts.current = [];
        history.current.push(given);
        textRef.current = given;
        arrivals.current++;
      }
    }

    const handle = useRef<SourceEditorHandle>({
      get textarea() {
        return textareaRef.current;
      },
      value: () => source.current?.text ?? textRef.current,
      selection: () => source.current?.selection() ?? { start: 0, end: 0, direction: "none" },
      setSelection: (start, end, direction) => source.current?.select(start, end, direction),
      focus: () => textareaRef.current?.focus(),
    });
    useImperativeHandle(ref, () => handle.current, []);

    const change = useCallback((next: string) => {
      ownTexts.current.push(next);
      if (ownTexts.current.length > OWN_TEXTS_KEPT) ownTexts.current.shift();
      textRef.current = next;
      history.current!.push(next);
      onValueChangeRef.current?.(next);
    }, []);

    // The window's parts exist from the first layout on; the text is shown there.
    useLayoutEffect(() => {
      const parts = {
        scroller: scrollerRef.current!,
        above: aboveRef.current!,
        box: boxRef.current!,
        below: belowRef.current!,
        textarea: textareaRef.current!,
        code: codeRef.current!,
      };
      const s = new WindowedSource(parts, setLineNumbers);
      source.current = s;
      s.setText(textRef.current, { start: 0, end: 0, direction: "none" });
      shownArrivals.current = arrivals.current;
      const unregister = registerSourceEditor(s);
      return () => {
        unregister();
        source.current = null;
      };
    }, []);

    useLayoutEffect(() => {
      const s = source.current;
      if (!s || shownArrivals.current === arrivals.current) return;
      shownArrivals.current = arrivals.current;
      s.setText(textRef.current);
    });

    useLayoutEffect(() => {
      source.current?.setQuery(searchQuery);
    }, [searchQuery]);

    useLayoutEffect(() => {
      source.current?.setIssueLine(issueLine);
    }, [issueLine]);

    // Scroll to the target line on the next frame: when the target changes, and when a text arrives from outside.
    const target = scrollToLine ?? issueLine;
    const arrival = arrivals.current;
    useEffect(() => {
      if (target === null || target === undefined || !(target >= 1)) return;
      nextFrame(() => source.current?.scrollToLine(target));
    }, [target, issueLine, arrival]);

    // Resizes change the wrapping (and so the room the lines outside the window take); measured once per frame.
    useEffect(() => {
      const scroller = scrollerRef.current;
      if (!scroller || typeof ResizeObserver === "undefined") return;
      let pending = false;
      const observer = new ResizeObserver(() => {
        if (pending) return;
        pending = true;
        nextFrame(() => {
          pending = false;
          source.current?.resized();
        });
      });
      observer.observe(scroller);
      return () => observer.disconnect();
    }, []);

    // Edits of a selection larger than the window are made on the whole text.
    useEffect(() => {
      const textarea = textareaRef.current;
      if (!textarea) return;
      const beforeInput = (e: Event) => {
        const s = source.current;
        if (!s || readOnlyRef.current) return;
        const next = s.beforeInput(e as InputEvent);
        if (next !== null) change(next);
      };
      textarea.addEventListener("beforeinput", beforeInput);
      return () => textarea.removeEventListener("beforeinput", beforeInput);
    }, [change]);

    const handleInput = () => {
      const next = source.current?.takeInput();
      if (next !== null && next !== undefined) change(next);
    };

    // The browser's own cut and paste already reported their text through the input event.
    const clipboardChange = useCallback(() => {
      const next = source.current?.takeInput();
      if (next !== null && next !== undefined) change(next);
    }, [change]);

    // Undo and redo: the caret goes to the end of what changed.
    const apply = useCallback((entry: string) => {
      const s = source.current;
      const before = textRef.current;
      const stretch = changedStretch(before, entry);
      const caret = entry.length - stretch.suffix;
      textRef.current = entry;
      s?.setText(entry, { start: caret, end: caret, direction: "none" });
      onValueChangeRef.current?.(entry);
      nextFrame(() => {
        const t = textareaRef.current;
        if (!t || !s) return;
        t.focus();
        if (s.text === entry) s.select(caret, caret);
      });
    }, []);

    // Copy, cut and paste act on the whole text in its offsets: the window may have moved by the time the clipboard
    // answers, and offsets in the text area would then name other lines. The browser's own command stands in only
    // while the text area still shows what it showed at the key.
    const wholeText = (s: WindowedSource, textarea: HTMLTextAreaElement): SourceClipboardText => {
      const textAtPress = s.text;
      const fromAtPress = s.window.from;
      return {
        text: () => s.text,
        selection: () => s.selection(),
        replace: (start, end, inserted) => change(s.replace(start, end, inserted)),
        browser: (command) => {
          if (s.text !== textAtPress || s.window.from !== fromAtPress || s.hasLogicalSelection()) return;
          if (runBrowserCommand(textarea, command) && command !== "copy") clipboardChange();
        },
      };
    };

    const handleKeyDown = (e: ReactKeyboardEvent<HTMLTextAreaElement>) => {
      const s = source.current;
      const action = editorKeyAction(e);
      const textarea = e.currentTarget;
      if (action === "select-all") {
        e.preventDefault();
        if (s) s.selectAll();
        else textarea.select();
        return;
      }
      if (action === "undo" || action === "redo") {
        e.preventDefault();
        if (readOnly) return;
        const entry = action === "undo" ? history.current!.undo() : history.current!.redo();
        if (entry !== null) apply(entry);
        return;
      }
      if (
        action === "clipboard" &&
        handleSourceClipboardShortcut(e, textarea, { readOnly, onChange: clipboardChange }, s ? wholeText(s, textarea) : undefined)
      )
        return;
      // Every other key is the host's first; what it leaves is the text area's, as the editor moves it.
      onKeyDown?.(e);
      if (e.defaultPrevented || !s) return;
      s.userScroll();
      s.keyDown(e.nativeEvent);
    };

    const handleScroll = (e: UIEvent<HTMLDivElement>) => {
      source.current?.scrolled();
      onScroll?.(e);
    };

    return (
      <div
        className="markdown-source-editor"
        data-line-numbers={lineNumbers ? "true" : "false"}
        data-readonly={readOnly ? "true" : "false"}
      >
        <div
          ref={scrollerRef}
          className="markdown-source-scroller"
          onScroll={handleScroll}
          onWheel={() => source.current?.userScroll()}
        >
          <div ref={aboveRef} className="markdown-source-room" />
          <div ref={boxRef} className="markdown-source-window">
            <pre className="markdown-source-highlight" aria-hidden="true">
              <code ref={codeRef} />
            </pre>
            <textarea
              {...rest}
              ref={textareaRef}
              className={className}
              data-highlighted={lineNumbers ? "true" : "false"}
              defaultValue=""
              onInput={handleInput}
              onKeyDown={handleKeyDown}
              onMouseDown={(e) => {
                source.current?.userScroll();
                source.current?.mouseDown(e);
                rest.onMouseDown?.(e);
              }}
              onFocus={(e) => {
                source.current?.focused();
                rest.onFocus?.(e);
              }}
              onCompositionStart={(e) => {
                source.current?.composition(true);
                rest.onCompositionStart?.(e);
              }}
              onCompositionEnd={(e) => {
                source.current?.composition(false);
                rest.onCompositionEnd?.(e);
              }}
            />
          </div>
          <div ref={belowRef} className="markdown-source-room" />
        </div>
      </div>
    );
  },
);
MarkdownSourceTextarea.displayName = "MarkdownSourceTextarea";
