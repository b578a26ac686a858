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

export function isSnippetKind(kind: string): kind is SnippetKind {
  return Object.hasOwn(DEFAULTS, kind);
}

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
