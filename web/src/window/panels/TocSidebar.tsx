// The contents panel: the document's headings as a tree; a click scrolls both the editors and the document to it.
import { useState, type MouseEvent } from "react";
import { scrollSourceEditorsToLine } from "../../source_editor";
import { useMessages } from "../../index/messages/catalogue";
import type { Heading } from "../../index/native/records";
import { flattenHeadings, headingIndexForLine, initiallyOpen } from "./panelRules";
import "./panels.css";

export function scrollToSourceLine(line: number, flattened: Heading[]): void {
  scrollSourceEditorsToLine(line);
  const surface = document.querySelector<HTMLElement>(".editor-document-surface");
  if (!surface) return;
  const index = headingIndexForLine(flattened, line);
  if (index < 0) return;
  const target = surface.querySelectorAll<HTMLElement>("h1, h2, h3, h4, h5, h6")[index];
  if (!target) return;
  const scroller = scrollingBox(surface);
  const top = scroller.scrollTop + (target.getBoundingClientRect().top - scroller.getBoundingClientRect().top);
  if (typeof scroller.scrollTo === "function") scroller.scrollTo({ top, behavior: "smooth" });
  else scroller.scrollTop = top;
}

// The surface itself when it scrolls; else the pane around it that does.
function scrollingBox(surface: HTMLElement): HTMLElement {
  for (let el: HTMLElement | null = surface; el; el = el.parentElement) {
    if (el.scrollHeight > el.clientHeight && /auto|scroll/.test(getComputedStyle(el).overflowY)) return el;
  }
  return surface;
}

function TocItem({ heading, activeLine, flattened }: { heading: Heading; activeLine: number | null; flattened: Heading[] }) {
  const [open, setOpen] = useState(() => initiallyOpen(heading.level));
  const active = activeLine === heading.source_start;
  const children = heading.children ?? [];
  const onClick = (event: MouseEvent) => {
    if (children.length > 0 && !active) event.preventDefault();
    scrollToSourceLine(heading.source_start, flattened);
  };
  return (
    <details
      className={`toc-item level-${heading.level}`}
      open={open}
      onToggle={(e) => setOpen((e.currentTarget as HTMLDetailsElement).open)}
    >
      <summary className={active ? "active" : undefined} aria-current={active ? "location" : undefined} onClick={onClick}>
        {heading.title}
      </summary>
      {children.map((child) => (
        <TocItem key={child.id} heading={child} activeLine={activeLine} flattened={flattened} />
      ))}
    </details>
  );
}

export function TocSidebar({ headings, activeSourceLine }: { headings: Heading[]; activeSourceLine: number | null }) {
  const { t } = useMessages();
  const flattened = flattenHeadings(headings);
  return (
    <aside className="toc-sidebar" aria-label={t("toc")}>
      <nav>
        {headings.map((h) => (
          <TocItem key={h.id} heading={h} activeLine={activeSourceLine} flattened={flattened} />
        ))}
      </nav>
    </aside>
  );
}
