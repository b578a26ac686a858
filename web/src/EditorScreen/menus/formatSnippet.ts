// The Markdown snippets of the formatting commands: what the source fallback editor inserts and what the rich
// editor's applyFormat parses. Offsets are into the returned text.
export type SnippetKind =
  | "bold" | "italic" | "link" | "heading" | "quote" | "bulletedList" | "numberedList" | "taskList" | "codeBlock";

export interface Snippet {
  text: string;
  selectionStart: number;
  selectionEnd: number;
}

const DEFAULTS: Record<SnippetKind, string> = {
  bold: "text",
  italic: "text",
  link: "link text",
  heading: "Heading",
  quote: "Quote",
  bulletedList: "List item",
  numberedList: "List item",
  taskList: "Task item",
  codeBlock: "code",
};

function wrapped(open: string, inner: string, close: string): Snippet {
  return { text: open + inner + close, selectionStart: open.length, selectionEnd: open.length + inner.length };
}

function prefixed(inner: string, prefix: (index: number) => string): Snippet {
  const text = inner.split("\n").map((line, i) => prefix(i) + line).join("\n");
  return { text, selectionStart: 0, selectionEnd: text.length };
}

export function formatSnippet(kind: SnippetKind, selected: string): Snippet {
  const inner = selected !== "" ? selected : DEFAULTS[kind];
  switch (kind) {
    case "bold":
      return wrapped("**", inner, "**");
    case "italic":
      return wrapped("*", inner, "*");
    case "link": {
      const text = "[" + inner + "](url)";
      return { text, selectionStart: text.length - 4, selectionEnd: text.length - 1 };
    }
    case "heading":
      return prefixed(inner, () => "# ");
    case "quote":
      return prefixed(inner, () => "> ");
    case "bulletedList":
      return prefixed(inner, () => "- ");
    case "numberedList":
      return prefixed(inner, (i) => `${i + 1}. `);
    case "taskList":
      return prefixed(inner, () => "- [ ] ");
    case "codeBlock":
      return wrapped("```\n", inner, "\n```");
  }
}

// The fallback (source) editor's form of a toolbar command; null for what it cannot do (image, page break).
export function fallbackSnippet(command: string, payload: unknown, selected: string): Snippet | null {
  const arg = (key: string) => (payload && typeof payload === "object" ? (payload as Record<string, unknown>)[key] : undefined);
  switch (command) {
    case "link": {
      const href = typeof arg("href") === "string" ? (arg("href") as string) : "url";
      const text = "[" + (selected || "link text") + "](" + href + ")";
      return { text, selectionStart: text.length - 1 - href.length, selectionEnd: text.length - 1 };
    }
    case "table": {
      const text = "| A | B |\n| - | - |\n|  |  |";
      return { text, selectionStart: 0, selectionEnd: text.length };
    }
    case "heading": {
      const raw = Number(arg("level") ?? 2);
      const level = Number.isFinite(raw) ? Math.min(6, Math.max(1, Math.round(raw))) : 2;
      const text = "#".repeat(level) + " Heading";
      return { text, selectionStart: level + 1, selectionEnd: text.length };
    }
    case "bulletList":
      return formatSnippet("bulletedList", selected);
    case "bold": case "italic": case "quote": case "numberedList": case "taskList": case "codeBlock":
      return formatSnippet(command, selected);
    default:
      return null;
  }
}
