// The body and code font picker: the built-in face or any installed family, searchable, in a menu over the page.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";
import { followLayout } from "../index/followLayout";
import { SettingRow } from "./SettingControls";
import {
  customFontFamily,
  fontDisplayName,
  fontMenuContent,
  isMissingFamily,
  placeFontMenu,
  resolveFontStack,
  type FontKind,
  type FontListStatus,
  type MenuPlacement,
} from "./fonts";

export interface FontPickerProps {
  label: string;
  value: string;
  kind: FontKind;
  builtinValue: string;
  builtinLabel: string;
  systemFonts: readonly string[];
  status: FontListStatus;
  loadingLabel: string;
  errorLabel: string;
  builtInLabel: string;
  installedLabel: string;
  unavailableLabel: (family: string) => string;
  noResultsLabel: string;
  searchPlaceholder: string;
  onChange: (value: string) => void;
}

export function FontPicker(props: FontPickerProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const missing = isMissingFamily(props.value, props.status, props.systemFonts);
  const family = customFontFamily(props.value) ?? "";

  const place = useCallback(() => {
    const rect = trigger.current?.getBoundingClientRect();
    if (!rect) return;
    const root = document.documentElement;
    setPlacement(placeFontMenu(rect, root.clientWidth, root.clientHeight));
  }, []);

  useLayoutEffect(() => {
    if (!open) return;
    place();
    return followLayout(place);
  }, [open, place]);

  // Focused once placed: the menu is hidden until then, and a hidden field cannot take the focus.
  const placed = placement !== null;
  useEffect(() => {
    if (open && placed) searchField.current?.focus();
  }, [open, placed]);

  useEffect(() => {
    if (!open) return;
    const press = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!box.current?.contains(target) && !menu.current?.contains(target)) setOpen(false);
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("keydown", key);
    };
  }, [open]);

  const choose = (value: string) => {
    props.onChange(value);
    setOpen(false);
    setPlacement(null);
    setSearch("");
  };
  const content = fontMenuContent(search, props.builtinLabel, props.value, props.status, props.systemFonts);
  const option = (value: string, label: string, style?: CSSProperties) => {
    const selected = value === props.value;
    return (
      <button
        type="button"
        key={value}
        role="option"
        aria-selected={selected}
        className={selected ? "is-selected" : undefined}
        style={style}
        onClick={() => choose(value)}
      >
        {label}
      </button>
    );
  };

  const menuStyle = placement
    ? ({
        position: "fixed",
        left: placement.left,
        top: placement.top,
        width: placement.width,
        maxHeight: placement.maxHeight,
        "--font-picker-options-max-height": `${placement.optionsMaxHeight}px`,
      } as CSSProperties)
    : { position: "fixed", visibility: "hidden" } as CSSProperties;

  return (
    <SettingRow label={props.label}>
      <div className="font-picker setting-control" ref={box} data-kind={props.kind}>
        <button
          type="button"
          ref={trigger}
          className="custom-select-trigger font-picker-trigger"
          aria-haspopup="listbox"
          aria-expanded={open}
          aria-label={props.label}
          onClick={() => {
            setPlacement(null);
            setOpen((o) => !o);
          }}
        >
          <span>{fontDisplayName(props.value)}</span>
          {missing && <span className="font-picker-missing">{props.unavailableLabel(family)}</span>}
        </button>
      </div>
      {open &&
        createPortal(
          <div className="font-picker-menu" role="listbox" aria-label={props.label} ref={menu} style={menuStyle}>
            <input
              className="setting-input font-picker-search"
              type="search"
              value={search}
              ref={searchField}
              placeholder={props.searchPlaceholder}
              onChange={(event) => setSearch(event.target.value)}
              onKeyDown={(event) => {
                if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "a") {
                  event.preventDefault();
                  event.currentTarget.select();
                }
              }}
            />
            <div className="font-picker-options">
              {content.showBuiltin && (
                <>
                  <div className="font-picker-group-label">{props.builtInLabel}</div>
                  {option(props.builtinValue, props.builtinLabel)}
                </>
              )}
              {content.showMissing && (
                <button type="button" role="option" aria-selected disabled className="is-selected is-missing">
                  {props.unavailableLabel(family)}
                </button>
              )}
              {content.statusNote === "loading" && <div className="font-picker-status">{props.loadingLabel}</div>}
              {content.statusNote === "error" && <div className="font-picker-status">{props.errorLabel}</div>}
              {content.families.length > 0 && (
                <>
                  <div className="font-picker-group-label">{props.installedLabel}</div>
                  {content.families.map((f) =>
                    option("font:" + f, f, { fontFamily: resolveFontStack("font:" + f, props.kind) }),
                  )}
                </>
              )}
              {content.noResults && <div className="font-picker-status">{props.noResultsLabel}</div>}
            </div>
          </div>,
          document.body,
        )}
    </SettingRow>
  );
}
