// The rows the settings window is built from; each shows the value it is given and reports a new one.
import { useId, type ReactNode } from "react";
import { CustomSelect, type Option } from "./FormControls";

export function SettingRow(props: { label: string; description?: string; labelFor?: string; children?: ReactNode }) {
  const copy = (
    <>
      <span className="setting-row-label">{props.label}</span>
      {props.description && <span className="setting-row-description">{props.description}</span>}
    </>
  );
  return (
    <div className="setting-row">
      {props.labelFor ? (
        <label className="setting-row-copy" htmlFor={props.labelFor}>
          {copy}
        </label>
      ) : (
        <div className="setting-row-copy">{copy}</div>
      )}
      <div className="setting-row-control">{props.children}</div>
    </div>
  );
}

export function SettingSelect(props: {
  label: string;
  description?: string;
  value: string;
  options: Option[];
  onChange: (value: string) => void;
}) {
  return (
    <SettingRow label={props.label} description={props.description}>
      <CustomSelect
        className="setting-control"
        label={props.label}
        value={props.value}
        options={props.options}
        onChange={props.onChange}
      />
    </SettingRow>
  );
}

export function SettingToggle(props: {
  label: string;
  description?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <SettingRow label={props.label} description={props.description}>
      <button
        type="button"
        className="setting-toggle"
        aria-pressed={props.checked}
        aria-label={props.label}
        onClick={() => props.onChange(!props.checked)}
      >
        <span className="toggle-track">
          <span className="toggle-thumb" />
        </span>
      </button>
    </SettingRow>
  );
}

export function SettingSegmented(props: {
  label: string;
  description?: string;
  value: string;
  options: Option[];
  onChange: (value: string) => void;
}) {
  return (
    <SettingRow label={props.label} description={props.description}>
      <div className="setting-segmented" role="radiogroup" aria-label={props.label}>
        {props.options.map((option) => {
          const selected = option.value === props.value;
          return (
            <button
              type="button"
              key={option.value}
              role="radio"
              aria-checked={selected}
              className={selected ? "is-selected" : undefined}
              data-value={option.value}
              onClick={() => props.onChange(option.value)}
            >
              {option.label}
            </button>
          );
        })}
      </div>
    </SettingRow>
  );
}

export function CustomSlider(props: {
  label: string;
  description?: string;
  min: number;
  max: number;
  value: number;
  onChange: (value: number) => void;
}) {
  const id = useId();
  return (
    <SettingRow label={props.label} description={props.description} labelFor={id}>
      <div className="setting-slider-control">
        <input
          id={id}
          className="custom-slider"
          type="range"
          min={props.min}
          max={props.max}
          step={1}
          value={props.value}
          onChange={(event) => props.onChange(Number(event.target.value))}
        />
        <span className="setting-value">{props.value}</span>
      </div>
    </SettingRow>
  );
}

export function SettingsSectionHeading(props: { title: string; description: string; titleKey?: string }) {
  return (
    <header className="settings-section-heading">
      <h1 data-message={props.titleKey}>{props.title}</h1>
      <p>{props.description}</p>
    </header>
  );
}
