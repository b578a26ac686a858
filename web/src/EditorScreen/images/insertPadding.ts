// Inserted image Markdown stands as a paragraph of its own: blank lines around it unless the text has them.
export function paddingBefore(before: string): string {
  if (before === "" || /\n[ \t]*\n$/.test(before) ) return "";
  if (before.endsWith("\n")) return "\n";
  return "\n\n";
}

export function paddingAfter(after: string): string {
  if (after === "" || /^\n[ \t]*\n/.test(after)) return "";
  if (after.startsWith("\n")) return "\n";
  return "\n\n";
}

export function padAsParagraph(markdown: string, before: string, after: string): string {
  return paddingBefore(before) + markdown + paddingAfter(after);
}
