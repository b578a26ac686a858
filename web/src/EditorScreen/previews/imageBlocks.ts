// Paragraphs that hold only an image are laid out as image blocks.
const isFiller = (el: Element) =>
  (el.tagName === "BR" && el.classList.contains("ProseMirror-trailingBreak")) ||
  (el.tagName === "IMG" && el.classList.contains("ProseMirror-separator"));

export function flagImageBlocks(root: Element): void {
  const paragraphs = Array.from(root.querySelectorAll("p"));
  if (root.tagName === "P") paragraphs.unshift(root as HTMLParagraphElement);
  for (const p of paragraphs) {
    const kids = Array.from(p.children).filter((c) => !isFiller(c));
    const only = (p.textContent ?? "").trim() === "" && kids.length === 1 && kids[0].tagName === "IMG";
    p.classList.toggle("markdown-image-block", only);
  }
}
