// A drop-down select drawn by the application and a labelled text field.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { ChevronDownIcon } from "./icons";

export { ExternalLinkIcon, SparklesIcon } from "./icons";

export interface Option {
  value: string;
  label: string;
}

type Variant = "field" | "compact";

function controlClass(variant: Variant, className?: string): string {
  return ["form-control", variant === "compact" ? "is-compact" : "", className ?? ""].filter(Boolean).join(" ");
}

export function CustomSelect(props: {
  label: string;
  value: string;
  options: Option[];
  onChange: (value: string) => void;
  variant?: Variant;
  className?: string;
}) {
  const { label, value, options, onChange, variant = "field", className } = props;
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const labelId = useId();
  const selected = options.find((o) => o.value === value) ?? options[0];
  useEffect(() => {
    if (!open) return;
    const press = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", press, true);
    return () => document.removeEventListener("pointerdown", press, true);
  }, [open]);
  return (
    <div className={controlClass(variant, className)}>
      <span className="form-control-label setting-label" id={labelId}>
        {label}
      </span>
      <div
        className="custom-select"
        ref={box}
        onBlur={(event) => {
          if (!box.current?.contains(event.relatedTarget as Node | null)) setOpen(false);
        }}
      >
        <button
          type="button"
          className="custom-select-trigger"
          aria-haspopup="listbox"
          aria-expanded={open}
          aria-labelledby={labelId}
          onClick={() => setOpen((o) => !o)}
        >
          <span>{selected?.label ?? ""}</span>
          <ChevronDownIcon />
        </button>
        {open && (
          <div
            className="custom-select-menu"
            role="listbox"
            aria-labelledby={labelId}
            // Keeps the focus on the trigger, so choosing an option is not a focus leaving the box.
            onMouseDown={(event) => event.preventDefault()}
          >
            {options.map((option) => {
              const isSelected = option.value === value;
              return (
                <button
                  type="button"
                  key={option.value}
                  role="option"
                  aria-selected={isSelected}
                  className={isSelected ? "is-selected" : undefined}
                  onClick={() => {
                    onChange(option.value);
                    setOpen(false);
                  }}
                >
                  {option.label}
                </button>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}

export function TextField(props: {
  label: string;
  value: string;
  type?: string;
  placeholder?: string;
  spellCheck?: boolean;
  autoFocus?: boolean;
  onChange: (text: string) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  variant?: Variant;
  className?: string;
}) {
  const { label, value, type = "text", placeholder, spellCheck = false, autoFocus = false, variant = "field" } = props;
  return (
    <label className={controlClass(variant, props.className)}>
      <span className="form-control-label setting-label">{label}</span>
      <input
        className="setting-input"
        type={type}
        value={value}
        placeholder={placeholder}
        spellCheck={spellCheck}
        autoFocus={autoFocus}
        onChange={(event) => props.onChange(event.target.value)}
        onKeyDown={props.onKeyDown}
      />
    </label>
  );
}
