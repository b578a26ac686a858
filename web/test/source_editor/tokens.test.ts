import { describe, expect, it } from "vitest";
import { CopyModel } from "../../src/source_editor/copyModel";
import { codeLine, markParts, tokeniseLine, type Segment } from "../../src/source_editor/tokens";

// A line's segments as "token:text" (plain as "text"), marks in [brackets].
function show(segments: Segment[]): string[] {
  return segments.map((s) => {
    const text = s.parts.map((p) => (p.mark ? `[${p.text}]` : p.text)).join("");
    return s.token === null ? text : `${s.token}:${text}`;
  });
}

describe("line rules", () => {
  it.each([
    ["# Title", ["heading-marker:#", "heading-text: Title"]],
    ["   ## h", ["   ", "heading-marker:##", "heading-text: h"]],
    ["#", ["heading-marker:#"]],
    ["####### x", ["####### x"]],
    ["#x", ["#x"]],
    ["    # four spaces", ["    # four spaces"]],
    ["# a **b**", ["heading-marker:#", "heading-text: a **b**"]],
    [">> quoted *e*", ["quote-marker:>>", " quoted ", "emphasis:*e*"]],
    [">", ["quote-marker:>", " "]],
    ["- item", ["list-marker:-", " item"]],
    ["  12. item", ["  ", "list-marker:12.", " item"]],
    ["- [x] done", ["list-marker:-", "list-marker: [x]", " done"]],
    ["* [X] Done", ["list-marker:*", "list-marker: [X]", " Done"]],
    ["- [x]", ["list-marker:-", " [x]"]],
    ["1) x", ["1) x"]],
    ["-x", ["-x"]],
    ["", [" "]],
  ])("%j", (line, expected) => {
    expect(show(tokeniseLine(line, ""))).toEqual(expected);
  });
});

describe("line rules on the lines of a CRLF document (each ends in CR)", () => {
  it.each([
    ["# Title\r", ["heading-marker:#", "heading-text: Title\r"]],
    ["#\r", ["heading-marker:#", "heading-text:\r"]],
    ["> quoted *e*\r", ["quote-marker:>", " quoted ", "emphasis:*e*", "\r"]],
    ["- [x] done\r", ["list-marker:-", "list-marker: [x]", " done\r"]],
    ["12. item\r", ["list-marker:12.", " item\r"]],
    ["#x\r", ["#x\r"]],
  ])("%j", (line, expected) => {
    expect(show(tokeniseLine(line, ""))).toEqual(expected);
  });
});

describe("inline rules", () => {
  it.each([
    ["**a*b**", ["*", "emphasis:*a*", "b**"]],
    ["`**x**` **y**", ["code:`**x**`", " ", "emphasis:**y**"]],
    ["see [a](b.md) and ![i](p.png)", ["see ", "link:[a](b.md)", " and !", "link:[i](p.png)"]],
    ["__u__ _v_", ["emphasis:__u__", " ", "emphasis:_v_"]],
    ["``", ["``"]],
    ["[a]b(c)", ["[a]b(c)"]],
  ])("%j", (line, expected) => {
    expect(show(tokeniseLine(line, ""))).toEqual(expected);
  });
});

describe("search marks", () => {
  it.each([
    ["Foo foo FOO", "foo", ["[Foo]", " ", "[foo]", " ", "[FOO]"]],
    ["aaaa", "aa", ["[aa]", "[aa]"]],
    ["x", "x", ["[x]"]],
    ["abc", "", ["abc"]],
  ])("%j by %j", (text, query, expected) => {
    expect(markParts(text, query).map((p) => (p.mark ? `[${p.text}]` : p.text))).toEqual(expected);
  });

  it("marks inside each piece only, never across a token boundary", () => {
    expect(show(tokeniseLine("*em*phasis", "mph"))).toEqual(["emphasis:*em*", "phasis"]);
    expect(show(tokeniseLine("*em*phasis", "pha"))).toEqual(["emphasis:*em*", "[pha]sis"]);
  });

  it("a query of spaces marks nothing", () => {
    const model = new CopyModel();
    model.update("a  b", "   ");
    expect(show(model.lines[0].segments)).toEqual(["a  b"]);
  });

  it("code is marked too", () => {
    expect(show(codeLine("let x", "x"))).toEqual(["code:let [x]"]);
  });
});

describe("fences", () => {
  const kinds = (text: string) => {
    const model = new CopyModel();
    model.update(text, "");
    return model.lines.map((l) => (l.segments.length === 1 && l.segments[0].token === "code" ? "code" : "text"));
  };
  it.each([
    ["```\n# not a heading\n~~~\n# heading", ["code", "code", "code", "text"]],
    ["  ```js\nx\n```\ny", ["code", "code", "code", "text"]],
    ["````\na\n```\nb", ["code", "code", "code", "text"]],
    ["```\n\nx", ["code", "code", "code"]],
  ])("%j", (text, expected) => {
    expect(kinds(text)).toEqual(expected);
  });
});
