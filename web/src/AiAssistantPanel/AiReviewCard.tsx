// The card that shows a streamed AI answer against the selection, with Apply, Retry and Cancel.
import { useMemo } from "react";
import { Check, RotateCcw, X } from "lucide-react";
import { useMessages, type MessageKey } from "../index/messages/catalogue";
import { diffWords } from "./aiDiff";
import type { AiReview } from "./aiEdit";
import { belowTopMargin, type PopupPosition } from "./placement";

export interface AiReviewCardProps {
  review: AiReview;
  position?: PopupPosition | null;
  showPreviewBody?: boolean;
  onApply(): void;
  onRetry(): void;
  onCancel(): void;
}

export function AiReviewCard({ review, position = null, showPreviewBody = true, onApply, onRetry, onCancel }: AiReviewCardProps) {
  const { t } = useMessages();
  const insertion = review.range.from === review.range.to;
  const text = review.after ?? "";
  // Segments are drawn as text nodes: the answer never becomes markup here.
  const segments = useMemo(() => (showPreviewBody && text !== "" ? diffWords(insertion ? "" : review.before, text) : []), [showPreviewBody, text, insertion, review.before]);
  const waiting = text === "" && !review.errorKey;
  const withBody = showPreviewBody && segments.length > 0;
  const at = belowTopMargin(position);
  const bar: MessageKey = review.errorKey ? "aiReviewErrorHint" : insertion ? "aiInsertionReady" : "aiReviewReady";
  const classes = ["ai-inline-suggestion", waiting ? "is-waiting" : "", withBody ? "has-body" : ""].filter(Boolean).join(" ");
  return (
    <div
      className={classes}
      role="region"
      aria-label={t(insertion ? "aiInsertionLabel" : "aiDiffLabel")}
      style={{ position: "fixed", left: at.left, top: at.top }}
      onMouseDown={(event) => event.stopPropagation()}
    >
      <div className="ai-inline-suggestion-bar">
        {review.running ? (
          <>
            <span className="ai-assistant-working" aria-hidden="true">
              <span className="ai-assistant-spinner" />
            </span>
            <span>{t("aiStreaming")}</span>
          </>
        ) : (
          <span>{t(bar)}</span>
        )}
        <div className="ai-inline-suggestion-actions">
          {review.completed && !review.errorKey ? (
            <button type="button" className="ai-assistant-icon-button is-primary" aria-label={t("apply")} title={t("apply")} onClick={onApply}>
              <Check size={16} aria-hidden="true" />
            </button>
          ) : null}
          {!review.running ? (
            <button type="button" className="ai-assistant-icon-button" aria-label={t("aiRetry")} title={t("aiRetry")} onClick={onRetry}>
              <RotateCcw size={16} aria-hidden="true" />
            </button>
          ) : null}
          <button type="button" className="ai-assistant-icon-button" aria-label={t("cancel")} title={t("cancel")} onClick={onCancel}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
      </div>
      {withBody ? (
        <div className="ai-inline-suggestion-diff">
          {segments.map((segment, i) => (
            <span key={i} className={"ai-inline-suggestion-token is-" + segment.kind}>
              <span className="ai-inline-suggestion-text">{segment.text}</span>
            </span>
          ))}
        </div>
      ) : null}
      {review.errorKey ? (
        <div className="ai-inline-suggestion-error" role="alert">
          {t(review.errorKey as MessageKey)}
        </div>
      ) : null}
    </div>
  );
}

export interface AiImageWaitingBubbleProps {
  position?: PopupPosition | null;
  onCancel(): void;
}

export function AiImageWaitingBubble({ position = null, onCancel }: AiImageWaitingBubbleProps) {
  const { t } = useMessages();
  const at = belowTopMargin(position);
  return (
    <div
      className="ai-inline-suggestion is-waiting"
      role="status"
      aria-label={t("aiGenerateImage")}
      style={{ position: "fixed", left: at.left, top: at.top }}
    >
      <div className="ai-inline-suggestion-bar">
        <span className="ai-assistant-working" aria-hidden="true">
          <span className="ai-assistant-spinner" />
        </span>
        <span>{t("aiImageGenerating")}</span>
        <div className="ai-inline-suggestion-actions">
          <button type="button" className="ai-assistant-icon-button" aria-label={t("cancel")} title={t("cancel")} onClick={onCancel}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
      </div>
    </div>
  );
}
