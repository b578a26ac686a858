// The document's front-matter fields above the preview and the rich surface (the rich editor sees the body only).
import { useMessages } from "../index/messages/catalogue";
import type { FrontMatterEntry } from "./frontMatterEntries";

export function FrontMatterPanel({ entries }: { entries: FrontMatterEntry[] }) {
  const { t } = useMessages();
  if (entries.length === 0) return null;
  return (
    <aside className="frontmatter-panel" aria-label={t("documentMetadata")}>
      <dl className="frontmatter-grid">
        {entries.map((entry, i) => (
          <div className="frontmatter-row" key={entry.key + "\u0000" + i}>
            <dt>{entry.key}</dt>
            <dd>
              {entry.kind === "scalar" && <span className="frontmatter-value-text">{entry.value}</span>}
              {entry.kind === "complex" && (
                <span className="frontmatter-complex-value">
                  {t("frontMatterComplexValue")}
                  {entry.summary !== "" && <span className="frontmatter-complex-summary">{" " + entry.summary}</span>}
                </span>
              )}
              {entry.kind === "list" && (
                <span className="frontmatter-chip-list">
                  {entry.values.map((v, j) => (
                    <span className="frontmatter-chip" key={j}>
                      {v}
                    </span>
                  ))}
                </span>
              )}
            </dd>
          </div>
        ))}
      </dl>
    </aside>
  );
}
