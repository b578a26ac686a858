"""Formula and code-block figures of the rich editor in the real engine, as "name: value" lines.

code_block_highlight_visible_ms: a document of 200 code blocks in 24 languages with the host's highlighted HTML; from the editor
being ready to the first frame in which every code block in the viewport is coloured. _worst: the same without host
HTML (every block through the built-in tokenizer) and with blocks eight times as long; the largest figure.
code_block_editor_create_ms (_no_host, _long_blocks): building the editor on those documents, colours included
(they are computed with the first state).
code_block_decorate_ms: recomputing the colours of all 200 blocks once (setCodeHighlightHtml), median of 5.
code_block_doc_keystroke_ms (_p95): a real key press in a paragraph of that document to the frame after it, over 60
presses (an edit outside code moves the colours instead of recomputing them).
math_edit_roundtrip_ms: opening a formula's source editor, the frame that shows it, closing it (Escape) and the
frame that shows the typeset formula again; median of 20 in a document of 20 formulas, and (_200_formulas) of 200;
_worst the slowest of all.
"""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

INIT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "rich_editor.js"

# One sample per language, across the shipped grammars (embedding ones such as html, markdown and php included), so
# the viewport's blocks are not all one tokenizer's easy case.
SNIPPETS = [
    ("TypeScript", "const total: number = items.reduce((a, b) => a + b, 0); // sum\nexport function twice(n: number) { return n * 2; }"),
    ("python", "def area(r):\n    # circle\n    return 3.14159 * r ** 2\nprint(area(2))"),
    ("rust", "fn main() {\n    let v: Vec<u32> = (1..10).collect();\n    println!(\"{:?}\", v);\n}"),
    ("json", "{\n  \"name\": \"tolv\",\n  \"version\": 1,\n  \"tags\": [\"a\", \"b\"]\n}"),
    ("sql", "SELECT id, name FROM users WHERE age > 21 ORDER BY name LIMIT 10;"),
    ("html", "<!doctype html>\n<html><head><style>p { color: red; }</style>\n<script>let n = 1 + 2;</script></head>\n<body><p class=\"x\">Hi &amp; bye</p></body></html>"),
    ("cpp", "#include <vector>\ntemplate <typename T> T sum(const std::vector<T>& v) {\n  T s{}; for (auto& x : v) s += x; // add\n  return s;\n}"),
    ("markdown", "# Title\n\nSome *text* and `code`.\n\n~~~js\nlet y = [1, 2];\n~~~"),
    ("css", ".card > a:hover { color: #ff0; margin: 0 auto; } /* note */\n@media (max-width: 600px) { .card { display: none; } }"),
    ("java", "public class Main {\n  public static void main(String[] args) {\n    System.out.println(\"hi \" + args.length);\n  }\n}"),
    ("go", "package main\n\nimport \"fmt\"\n\nfunc main() {\n\tch := make(chan int, 3)\n\tfmt.Println(len(ch))\n}"),
    ("bash", "#!/bin/bash\nfor f in *.md; do\n  echo \"${f%.md}\" | tr a-z A-Z  # upper\ndone"),
    ("yaml", "name: tolv\nitems:\n  - one: 1\n    two: \"two\"\n  - &anchor [a, b]  # list"),
    ("php", "<?php\nfunction greet(string $name): string {\n  return \"Hello, {$name}!\"; // hi\n}\necho greet('x');"),
    ("ruby", "class Box\n  attr_reader :items\n  def add(x) = (@items ||= []) << x\nend\nputs Box.new.add(1).inspect"),
    ("csharp", "using System;\nclass P { static void Main() {\n  var xs = new[] { 1, 2 };\n  Console.WriteLine($\"{xs.Length} items\");\n} }"),
    ("kotlin", "data class P(val x: Int)\nfun main() {\n    val ps = listOf(P(1), P(2)).map { it.x * 2 }\n    println(\"$ps\")\n}"),
    ("swift", "struct P { let x: Int }\nlet ps = [P(x: 1), P(x: 2)].map { $0.x * 2 }\nprint(\"\\(ps)\")"),
    ("lua", "local t = { 1, 2, 3 }\nfor i, v in ipairs(t) do\n  print(i, v .. \"!\") -- out\nend"),
    ("diff", "--- a/x.md\n+++ b/x.md\n@@ -1,2 +1,2 @@\n-old line\n+new line\n context"),
    ("xml", "<?xml version=\"1.0\"?>\n<root a=\"1\"><!-- c --><item>text &amp; more</item><![CDATA[x < y]]></root>"),
    ("latex", "\\documentclass{article}\n\\begin{document}\nEuler: $e^{i\\pi} + 1 = 0$ % note\n\\end{document}"),
    ("haskell", "module Main where\nsquares :: [Int] -> [Int]\nsquares xs = [x * x | x <- xs, odd x]\nmain = print (squares [1..9])"),
    ("powershell", "$files = Get-ChildItem -Path . -Filter *.md\nforeach ($f in $files) { Write-Host \"$($f.Name)\" }  # list"),
]


def code_doc(count, repeat=1):
    parts = []
    for i in range(count):
        lang, code = SNIPPETS[i % len(SNIPPETS)]
        parts.append("Block %d\n\n```%s\n%s\n```\n" % (i, lang, "\n".join([code] * repeat)))
    return "\n".join(parts)


def math_doc(count):
    return "\n".join("Formula %d: $x_{%d}^2 + \\frac{a}{b}$ in text.\n" % (i, i) for i in range(count))

VISIBLE = """
const hook = window.__tolvRichEditor;
const t = performance.now();
await hook.mount(args.doc, { highlightedCodeHtml: args.html });
const ready = performance.now();
const root = document.getElementById("tolv-rich-editor-test");
const frame = () => new Promise((r) => requestAnimationFrame(r));
const coloured = () => [...root.querySelectorAll(".rich-code-block")]
  .filter((b) => { const r = b.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight; })
  .every((b) => b.querySelector("code span[class]") !== null);
for (let i = 0; i < 600; i++) { await frame(); if (coloured()) return [performance.now() - ready, ready - t]; }
return [-1, ready - t];
"""
DECORATE = """
const a = window.__tolvRichEditor.adapter();
const times = [];
for (let i = 0; i < 5; i++) { const t = performance.now(); a.setCodeHighlightHtml(args.html); times.push(performance.now() - t); }
return times;
"""
CURSOR_MIDDLE = """
const root = document.getElementById("tolv-rich-editor-test");
const blocks = root.querySelectorAll(".ProseMirror > p");
const p = blocks[Math.floor(blocks.length / 2)];
p.scrollIntoView({ block: "center" });
const sel = window.getSelection();
sel.selectAllChildren(p);
sel.collapseToEnd();
window.__tolvRichEditor.keyFrames = [];
window.__tolvRichEditor.timing = true;
return true;
"""
ROUNDTRIP = """
const root = document.getElementById("tolv-rich-editor-test");
const frame = () => new Promise((r) => requestAnimationFrame(r));
const nodes = root.querySelectorAll(".rich-math-inline");
for (let i = 0; i < 100 && !root.querySelector(".rich-math-inline .tolv-math-rendered"); i++) await frame();
const times = [];
for (let i = 0; i < 20; i++) {
  const node = nodes[(i * 7) % nodes.length];
  node.scrollIntoView({ block: "center" });
  await frame();
  await frame();
  // Open, the frame that shows the source, close, the frame that shows the formula again.
  const t = performance.now();
  node.dispatchEvent(new CustomEvent("tolv-math-edit", { cancelable: true }));
  await frame();
  node.querySelector("textarea").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
  for (let k = 0; k < 100 && !node.querySelector(".tolv-math-rendered"); k++) await frame();
  await frame();
  times.push(performance.now() - t);
}
return times;
"""


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    doc = work / "math-code.md"
    doc.write_text("# Bench\n")
    wait_bus_released()
    app = Tolv(program, [str(doc)], init_script=str(INIT), log_path=str(work / "bench-math-code.log"))
    try:
        app.wait_window("main")
        app.wait("window.__tolvRichEditor !== undefined")
        app.eval("return await window.__tolvRichEditor.mount('# warm-up\\n\\n```js\\nx\\n```\\n\\n$x$\\n');")
        render = lambda text: app.eval("return await window.__tolvRichEditor.render(args.doc);", doc=text, timeout=120)
        typical_doc = code_doc(200)
        typical_html = render(typical_doc)
        typical, create = app.eval(VISIBLE, doc=typical_doc, html=typical_html, timeout=120)
        decorate = statistics.median(app.eval(DECORATE, html=typical_html, timeout=120))
        app.eval(CURSOR_MIDDLE)
        app.type("x" * 60, delay_ms=40)
        try:
            app.wait("window.__tolvRichEditor.keyFrames.length >= 60", timeout=20)
        except Exception:
            pass
        frames = sorted(app.value("window.__tolvRichEditor.keyFrames"))
        app.eval("window.__tolvRichEditor.timing = false; return true;")
        no_host, create_no_host = app.eval(VISIBLE, doc=typical_doc, html="", timeout=120)
        long_doc = code_doc(200, repeat=8)
        long_case, create_long = app.eval(VISIBLE, doc=long_doc, html=render(long_doc), timeout=120)
        trips = {}
        for count in (20, 200):
            app.eval("return await window.__tolvRichEditor.mount(args.doc);", doc=math_doc(count), timeout=120)
            trips[count] = sorted(app.eval(ROUNDTRIP, timeout=120))
    finally:
        app.quit()
    print("code_block_highlight_visible_ms: %.1f" % typical)
    print("code_block_highlight_visible_ms_worst: %.1f" % max(typical, no_host, long_case))
    print("code_block_editor_create_ms: %.1f" % create)
    print("code_block_editor_create_ms_no_host: %.1f" % create_no_host)
    print("code_block_editor_create_ms_long_blocks: %.1f" % create_long)
    print("code_block_decorate_ms: %.1f" % decorate)
    print("code_block_doc_keystroke_ms: %.1f" % statistics.median(frames))
    print("code_block_doc_keystroke_ms_p95: %.1f" % frames[int(len(frames) * 0.95) - 1])
    print("math_edit_roundtrip_ms: %.1f" % statistics.median(trips[20]))
    print("math_edit_roundtrip_ms_200_formulas: %.1f" % statistics.median(trips[200]))
    print("math_edit_roundtrip_ms_worst: %.1f" % max(trips[20][-1], trips[200][-1]))
    sys.stdout.flush()


figures.measure(main, [
    "code_block_highlight_visible_ms",
    "code_block_highlight_visible_ms_worst",
    "code_block_editor_create_ms",
    "code_block_editor_create_ms_no_host",
    "code_block_editor_create_ms_long_blocks",
    "code_block_decorate_ms",
    "code_block_doc_keystroke_ms",
    "code_block_doc_keystroke_ms_p95",
    "math_edit_roundtrip_ms",
    "math_edit_roundtrip_ms_200_formulas",
    "math_edit_roundtrip_ms_worst",
])
figures.done()
