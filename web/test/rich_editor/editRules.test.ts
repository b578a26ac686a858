import { describe, expect, it } from "vitest";
import {
  checkRichEditEligibility, findDisallowedHtml, findHtmlComment, findUnclosedFence, isSafeLink, snippetOf,
  splitFrontMatter, validateRichEditorMarkdown,
} from "../../src/rich_editor/editRules";

const png = "![x](data:image/png;base64," + "A".repeat(5000) + ")";

describe("size limit", () => {
  it.each([
    ["exactly the limit", "a".repeat(1_000_000), true],
    ["one more", "a".repeat(1_000_001), false],
    ["embedded images count 128 each", "a".repeat(990_000) + png.repeat(4), true],
    ["other data urls count in full", "a".repeat(990_000) + ("data:image/svg+xml," + "A".repeat(5000)).repeat(4), false],
  ])("%s", (_n, body, eligible) => expect(checkRichEditEligibility(body).eligible).toBe(eligible));
});

const items = (n: number) => "* item\n".repeat(n);
const nestedList = (d: number) => Array.from({ length: d }, (_, i) => "  ".repeat(i) + "- n\n").join("");
const quoteLines = (d: number) => Array.from({ length: d }, (_, i) => ">".repeat(i + 1) + " q\n").join("");
const bench = (unit: string) => {
  const text = unit.repeat(180_000 / unit.length + 1).slice(0, 180_000);
  return text.slice(0, text.lastIndexOf("\n\n")) + "\n";
};
const mixedUnit = "## Section\n\nSome *text*, `code` and a [link](notes.md) in a paragraph of prose that " +
  "runs on for a while.\n\n> [!NOTE]\n> A callout.\n\n* one\n* two\n\n```js\nlet x = 1;\n```\n\n";

describe("structure limits", () => {
  it.each([
    ["10,000 list items", items(10_000), true],
    ["one item more", items(10_001), false],
    ["50,000 list items", items(50_000), false],
    ["10,000 paragraphs", "p\n\n".repeat(10_000), true],
    ["10,001 headings", "# h\n".repeat(10_001), false],
    ["table rows count as blocks", "| a |\n".repeat(10_001), false],
    ["a paragraph's lines are one block", "line\n".repeat(50_000), true],
    ["fenced code lines are no blocks", "```\n" + "* x\n".repeat(50_000) + "```\n", true],
    ["quotes 100 deep on one line", "> ".repeat(100) + "deep\n", true],
    ["quotes 101 deep on one line", "> ".repeat(101) + "deep\n", false],
    ["10,000 nested quotes", "> ".repeat(10_000) + "deep\n", false],
    ["quotes 101 deep by lines", quoteLines(101), false],
    ["a long quote is one block", "> line\n".repeat(50_000), true],
    ["a list nested 100 deep by indentation", nestedList(100), true],
    ["a list nested 101 deep by indentation", nestedList(101), false],
    ["markers on one line nested 101 deep", "- ".repeat(101) + "x\n", false],
    ["deep indentation without a marker is code", " ".repeat(1000) + "x\n", true],
    ["the mixed benchmark document", bench(mixedUnit), true],
    ["the list benchmark document", bench("* an item of a long list\n  * a nested item\n"), true],
  ])("%s", (_n, body, eligible) => {
    const result = checkRichEditEligibility(body);
    expect(result.eligible).toBe(eligible);
    if (!result.eligible) expect(result.reason).toBe("tooLarge");
  });
});

describe("unclosed fence", () => {
  it.each([
    ["closed by a longer run with info", "```\ncode\n```` js\n", null],
    ["not closed by tildes", "```\ncode\n~~~\n", 1],
    ["not closed by two backticks", "x\n```\ncode\n``\n", 2],
    ["four spaces is no fence", "    ```\n", null],
    ["a tab opens one", "\t```\n", 1],
  ])("%s", (_n, text, line) => expect(findUnclosedFence(text)?.line ?? null).toBe(line));
});

describe("raw HTML", () => {
  it.each([
    ["br", "a<br>b<br/>c<br />", null],
    ["inline tags", "<kbd>x</kbd><mark>y</mark><sup>1</sup><sub>2</sub><u>u</u>", null],
    ["span dir", `<span dir="rtl">x</span><span dir='ltr'>y</span><span dir=auto>z</span>`, null],
    ["closing br", "a</br>", 1],
    ["self-closing kbd", "<kbd/>", 1],
    ["span class", '<span class="x">a</span>', 1],
    ["span other dir", '<span dir="up">a</span>', 1],
    ["div", "text\n<div>", 2],
    ["doctype", "<!DOCTYPE html>", 1],
    ["processing instruction", "<?xml?>", 1],
    ["web address", "<https://example.com> <me@example.com>", null],
    ["lone less-than", "a < b", null],
    ["div in a fence", "```\n<div>\n```", null],
    ["div in a code span", "`<div>`", null],
    // Code as the parser reads it: indented blocks, fences inside containers, code spans over lines.
    ["div in indented code", "    <div>", null],
    ["div in indented code after a blank line", "para\n\n    List<T> x;\n\n    <div>\n", null],
    ["four spaces continuing a paragraph are no code", "para\n    <div>\n", 2],
    ["indented code in a list item", "- item\n\n      Vec<T>\n", null],
    ["four spaces in a list item are its paragraph", "- item\n\n    <div>\n", 3],
    ["five spaces after a marker start code", "-     <div>\n", null],
    ["a fence inside a quote", "> ```\n> <T>\n> ```\n", null],
    ["a fence inside a list item", "1. a\n\n   ```ts\n   f<T>()\n   ```\n", null],
    ["a quote's fence ends with the quote", "> ```\n> x\n\n<div>\n", 4],
    ["a code span over two lines", "see `Option\n<T>` here\n", null],
    ["a code span over lines of a quote", "> see `a\n> <T>` b\n", null],
    ["a code span does not run past its paragraph", "`a\n\n<div>` b\n", 3],
    ["a code span does not run into the next item", "- `a\n- <div>` b\n", 2],
    ["html after a code span's close", "`a\nb` <div>\n", 2],
    ["a quote inside a list item with a fence", "- > ```\n  > <T>\n  > ```\n", null],
    ["escaped div", "\\<div>", null],
    // Only a whole tag is markup: what the parser would read as text refuses nothing.
    ["a name in angle brackets with words", "Name\n<nemeth (at) numbertext (dot) org>\n", null],
    ["a tag with attributes", "a <span class=\"x\" id='y' hidden>b</span>", 1],
    ["a tag going on on the next line", "a <span\nclass=\"x\">b", 1],
    ["a block tag at a line's start, whatever follows", "<div (x)\n", 1],
    ["a closing tag with words", "a </b c> d", null],
    ["comment on one line", "<!-- c --> ok", null],
    ["comment over lines", "<!--\n```\n-->\n", null],
    ["comment never closed", "a\n<!-- open\n```\n", 2],
  ])("%s", (_n, text, line) => expect(findDisallowedHtml(text)?.line ?? null).toBe(line));
});

describe("html comments", () => {
  it.each([
    ["found", "a\n<!-- x -->", 2],
    ["in a fence", "```\n<!-- x -->\n```", null],
    ["in a code span", "`<!-- x -->`", null],
    ["escaped", "\\<!-- x -->", null],
  ])("%s", (_n, text, line) => expect(findHtmlComment(text)?.line ?? null).toBe(line));
});

describe("eligibility", () => {
  it("reports body lines plus the front matter's", () => {
    const source = "---\na: 1\nb: 2\n---\nx\ny\n<div>\n";
    const split = splitFrontMatter(source);
    expect(split.bodyStartLine).toBe(5);
    const result = checkRichEditEligibility(split.body, split.bodyStartLine - 1);
    expect(result).toEqual({ eligible: false, reason: "rawHtml", detail: { line: 7, snippet: "<div>" } });
  });
  it.each([
    [120, "x".repeat(120)],
    [121, "x".repeat(117) + "..."],
  ])("snippet of %i characters", (n, want) => expect(snippetOf(" " + "x".repeat(n) + "\t")).toBe(want));
  it("collapses whitespace in snippets", () => expect(snippetOf("  a \t  b  ")).toBe("a b"));
});

describe("front matter", () => {
  it.each([
    ["simple", "---\ntitle: x\n---\nbody", "---\ntitle: x\n---\n", "body"],
    ["crlf", "---\r\ntitle: x\r\n---\r\nbody", "---\r\ntitle: x\r\n---\r\n", "body"],
    ["comment and indent after a key", "---\n# c\nk:\n  - a\n---\n", "---\n# c\nk:\n  - a\n---\n", ""],
    ["no key", "---\n# c\n---\nbody", null, "---\n# c\n---\nbody"],
    ["indent before a key", "---\n  x\nk: 1\n---\n", null, "---\n  x\nk: 1\n---\n"],
    ["not a key", "---\nhello\n---\n", null, "---\nhello\n---\n"],
    ["a line that is no key after a key", "---\nk: 1\nhello\n---\n", null, "---\nk: 1\nhello\n---\n"],
    ["an opening line longer than three dashes", "----\nk: 1\n---\n", null, "----\nk: 1\n---\n"],
    ["text after the opening dashes", "---x\nk: 1\n---\n", null, "---x\nk: 1\n---\n"],
  ])("%s", (_n, source, frontMatter, body) => {
    const split = splitFrontMatter(source);
    expect([split.frontMatter, split.body]).toEqual([frontMatter, body]);
  });
  it("closing line beyond 512 is no front matter", () => {
    const keys = Array.from({ length: 511 }, (_, i) => "k" + i + ": 1").join("\n");
    expect(splitFrontMatter("---\n" + keys + "\n---\n").frontMatter).toBeNull();
    expect(splitFrontMatter("---\n" + keys.split("\n").slice(1).join("\n") + "\n---\n").frontMatter).not.toBeNull();
  });
});

describe("validation of the editor's Markdown", () => {
  it.each([
    ["keeps a broken source", "```\nopen\n", "x\n", "```\nopen\n", "editorInvalidMarkdown"],
    ["joins the front matter", "---\na: 1\n---\nold\n", "- a\n- b\n", "---\na: 1\n---\n- a\n- b\n", null],
    ["keeps the editor's bytes", "old\n", "- a\n\n- b\r\n", "- a\n\n- b\r\n", null],
    ["flags raw HTML", "old\n", "<div>\n", "<div>\n", "editorInvalidMarkdown"],
  ])("%s", (_n, current, editor, source, error) => {
    expect(validateRichEditorMarkdown(current, editor, false)).toEqual({ source, editorValidationError: error, dirty: false });
  });

  // A document that grew past the opening limits while it was edited is still saved as the editor holds it.
  it.each([
    ["10,001 paragraphs", "p\n\n".repeat(10_000), "p\n\n".repeat(10_001)],
    ["50,000 list items", "- x\n", "- x\n".repeat(50_000)],
    ["quotes 101 deep", "> deep\n", "> ".repeat(101) + "deep\n"],
    ["a list nested 150 deep", "- x\n", Array.from({ length: 150 }, (_, i) => "  ".repeat(i) + "- x\n").join("")],
    ["past the size limit", "x\n", "word ".repeat(2_000_000) + "\n"],
  ])("saves %s", (_n, current, editor) => {
    expect(checkRichEditEligibility(editor)).toEqual({ eligible: false, reason: "tooLarge" });
    const result = validateRichEditorMarkdown(current, editor);
    expect(result.editorValidationError).toBeNull();
    expect(result.source).toBe(editor);
  });
});

describe("safe links", () => {
  it.each([
    ["#anchor", true], ["https://x.org/a", true], ["http://x.org", true], ["mailto:me@x.org", true],
    ["notes.md", true], ["dir/notes.MD#part", true], ["a.markdown?x=1", true], ["a.mkd", true],
    ["", false], ["  ", false], ["/abs.md", false], ["~/a.md", false], ["//host/a.md", false], ["a\\b.md", false],
    ["../a.md", false], ["a/%2e%2e/b.md", false], ["a%zz.md", false], ["javascript:alert(1)", false],
    ["C:/a.md", false], ["file.txt", false], ["a\u0001.md", false],
  ])("%j -> %s", (target, safe) => expect(isSafeLink(target)).toBe(safe));
});
