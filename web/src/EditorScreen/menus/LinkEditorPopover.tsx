// The small form in which a link's address is entered. The caller decides whether the address is applied.
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { Check, X } from "lucide-react";
import { useMessages } from "../../index/messages/catalogue";
import { TextField } from "../../SettingsWindow/FormControls";
import type { Point } from "./popupGeometry";

export interface LinkEditorPopoverProps {
  open: boolean;
  position?: Point | null;
  onApply: (text: string) => void;
  onClose: () => void;
}

export function LinkEditorPopover({ open, position = null, onApply, onClose }: LinkEditorPopoverProps) {
  const { t } = useMessages();
  const [text, setText] = useState("");
  const formRef = useRef<HTMLFormElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  // Each opening starts with an empty field.
  useEffect(() => {
    if (open) setText("");
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent | MouseEvent) => {
      if (event.target instanceof Node && formRef.current?.contains(event.target)) return;
      close.current();
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") close.current();
    };
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [open]);

  if (!open) return null;

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // Select-all stays in the field: the editor's own select-all must not run.
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "a") {
      event.preventDefault();
      event.stopPropagation();
      event.nativeEvent.stopImmediatePropagation();
      event.currentTarget.select();
    }
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onApply(text.trim());
  };

  return (
    <form
      ref={formRef}
      className="link-editor-popover"
      style={position ? { position: "fixed", left: position.left, top: position.top } : undefined}
      onSubmit={submit}
    >
      <TextField
        label={t("linkUrl")}
        placeholder={t("linkUrlPlaceholder")}
        variant="compact"
        className="link-editor-field"
        autoFocus
        value={text}
        onChange={setText}
        onKeyDown={onKeyDown}
      />
      <span className="link-editor-actions">
        <button type="submit" title={t("apply")} aria-label={t("apply")}>
          <Check size={15} />
        </button>
        <button type="button" title={t("cancel")} aria-label={t("cancel")} onClick={onClose}>
          <X size={15} />
        </button>
      </span>
    </form>
  );
}
