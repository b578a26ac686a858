// The floating prompt panel of the AI assistant, in text mode (edit the selection or write at the cursor) and in
// image mode (describe an image to generate).
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { ArrowUp, X, RotateCcw } from "lucide-react";
import { useMessages, type MessageKey } from "../index/messages/catalogue";
import type { AiReview } from "./aiEdit";
import { AI_PROMPT_MAX_HEIGHT, panelPlacement, type PopupPosition } from "./placement";
import { STAR_EMBLEM } from "./starEmblem";
import { followLayout } from "../index/followLayout";
import zarnLogo from "./assets/zarn-logo.png";

export interface AiAssistantPanelProps {
  open: boolean;
  position?: PopupPosition | null;
  mode?: "text" | "image";
  context: "selection" | "cursor";
  review: AiReview | null;
  submitting?: boolean;
  errorKey?: string | null;
  onSubmit(prompt: string): void;
  onRetry(): void;
  onCancel(): void;
  onClose(): void;
}

export function AiAssistantPanel(props: AiAssistantPanelProps) {
  const { open, position = null, mode = "text", context, review, submitting = false, errorKey = null } = props;
  const { t } = useMessages();
  const [prompt, setPrompt] = useState("");
  const [ownError, setOwnError] = useState<MessageKey | null>(null);
  const [placement, setPlacement] = useState<(PopupPosition & { width: number }) | null>(null);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const inputRef = useRef<HTMLTextAreaElement | null>(null);
  const image = mode === "image";
  const hasOutput = (!image && review !== null) || (image && submitting);
  const editing = open && !hasOutput;
  const running = (review?.running ?? false) || submitting;

  const place = useCallback(() => setPlacement(panelPlacement(position, rootRef.current)), [position]);
  useLayoutEffect(() => {
    if (open) place();
  }, [open, place, prompt, ownError, errorKey, review, submitting]);
  useEffect(() => {
    if (!open) return;
    return followLayout(place);
  }, [open, place]);

  // A closed panel forgets its prompt and its own error.
  useEffect(() => {
    if (open) return;
    setPrompt("");
    setOwnError(null);
  }, [open]);

  useEffect(() => {
    if (!editing) return;
    const frame = requestAnimationFrame(() => inputRef.current?.focus());
    const outside = (event: MouseEvent) => {
      if (rootRef.current && event.target instanceof Node && !rootRef.current.contains(event.target)) props.onClose();
    };
    document.addEventListener("mousedown", outside, true);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("mousedown", outside, true);
    };
  }, [editing, props.onClose]);

  useLayoutEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    input.style.height = "auto";
    input.style.height = Math.min(input.scrollHeight, AI_PROMPT_MAX_HEIGHT) + "px";
  }, [prompt, open]);

  if (!open) return null;

  const submit = () => {
    const trimmed = prompt.trim();
    if (trimmed === "") {
      setOwnError("aiPromptRequired");
      return;
    }
    setOwnError(null);
    props.onSubmit(trimmed);
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing && event.keyCode !== 229) {
      event.preventDefault();
      submit();
    } else if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "a") {
      event.preventDefault();
      event.stopPropagation();
      event.currentTarget.select();
    }
  };

  const onPanelKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    if (hasOutput) props.onCancel();
    else props.onClose();
  };

  const shownError = (review?.errorKey ?? errorKey ?? ownError) as MessageKey | null;
  const status: MessageKey = image ? "aiImageGenerating" : review?.errorKey ? "aiReviewErrorHint" : "aiReviewReady";
  const placeholder: MessageKey = image ? "aiImagePromptPlaceholder" : context === "selection" ? "aiPromptPlaceholderSelection" : "aiPromptPlaceholderCursor";
  const sendLabel = t(image ? "aiGenerateImage" : "aiSend");

  return (
    <div
      ref={rootRef}
      className="ai-assistant-panel"
      role="dialog"
      aria-label={t(image ? "aiGenerateImage" : "aiAssistant")}
      style={{ position: "fixed", left: placement?.left ?? 0, top: placement?.top ?? 0, width: placement?.width }}
      onMouseDown={(event) => event.stopPropagation()}
      onKeyDown={onPanelKeyDown}
    >
      <div className={"ai-assistant-row " + (hasOutput ? "has-output" : "has-input")}>
        <img className="ai-assistant-logo" src={image ? zarnLogo : STAR_EMBLEM} alt="" aria-hidden="true" />
        {hasOutput ? (
          <div className="ai-assistant-output" aria-hidden="true">
            <span className="ai-assistant-status">{t(status)}</span>
          </div>
        ) : (
          <textarea
            ref={inputRef}
            className="ai-assistant-input"
            rows={1}
            value={prompt}
            aria-label={t(image ? "aiImagePromptLabel" : "aiPromptLabel")}
            placeholder={t(placeholder)}
            onChange={(event) => {
              setPrompt(event.target.value);
              setOwnError(null);
            }}
            onKeyDown={onKeyDown}
          />
        )}
        {hasOutput ? (
          <div className="ai-assistant-actions">
            {!image && review ? (
              <button type="button" className="ai-assistant-icon-button" aria-label={t("aiRetry")} title={t("aiRetry")} onClick={props.onRetry} disabled={running}>
                <RotateCcw size={16} aria-hidden="true" />
              </button>
            ) : null}
            <button type="button" className="ai-assistant-icon-button" aria-label={t("cancel")} title={t("cancel")} onClick={props.onCancel}>
              <X size={16} aria-hidden="true" />
            </button>
          </div>
        ) : (
          <button
            type="button"
            className="ai-assistant-icon-button is-primary"
            aria-label={sendLabel}
            title={sendLabel}
            disabled={running || prompt.trim() === ""}
            onClick={submit}
          >
            <ArrowUp size={16} aria-hidden="true" />
          </button>
        )}
      </div>
      {!image ? <div className="ai-assistant-credit">{t("aiPoweredBySolarPro")}</div> : null}
      {shownError ? (
        <div className="ai-assistant-error" role="alert">
          {t(shownError)}
        </div>
      ) : null}
    </div>
  );
}

export default AiAssistantPanel;
