// Render figures that depend on the highlighter: a re-render while typing (the memo of highlighted blocks warm)
// against the bare converter, and the first render in a fresh process (grammar set-up included).
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "code_highlighter/highlight_memo.hpp"
#include "figures.hpp"
#include "mixed_document.hpp"
#include "markdown_renderer/render_document.hpp"

namespace {

using tolv::markdown_renderer::render_document;

using tolv::bench::mixed_document;

// 20 KiB with realistic blocks in five languages.
std::string five_language_document() {
  // Pairs of fence language and code. The index below is taken modulo 5, so a row added or removed
  // needs that number changed too.
  static char const* const blocks[][2] = {
      {"cpp", "#include <vector>\nstruct WeIf { int font_v = 877; std::string that = \"that\"; };\n"
              "template <class T> T sum(std::vector<T> const& v) {\n  T total{};\n  for (auto const& x : v) total += x;\n"
              "  return total;\n}\n"},
      {"python", "import os\n\n\nclass Walker:\n    \"\"\"Walks a tree.\"\"\"\n\n    def __init__(self, root: str) -> None:\n"
                 "        self.root = root\n\n    def files(self):\n        for d, _, names in os.walk(self.root):\n"
                 "            yield from (os.path.join(d, n) for n in names if n.endswith('.md'))\n"},
      {"ts", "export interface Item { id: number; title: string }\n"
             "export async function load(url: string): Promise<Item[]> {\n  const r = await fetch(url);\n"
             "  if (!r.ok) throw new Error(`status ${r.status}`);\n  return (await r.json()) as Item[];\n}\n"},
      {"css", ".card > h2:first-child { margin: 0 0 .5rem; color: var(--accent, #3a6); }\n"
              "@media (max-width: 600px) { .card { padding: 4px 8px; } }\n"},
      {"sql", "SELECT d.id, d.title, COUNT(t.id) AS tags\nFROM documents d LEFT JOIN tags t ON t.doc_id = d.id\n"
              "WHERE d.updated_at > NOW() - INTERVAL '7 days'\nGROUP BY d.id, d.title ORDER BY tags DESC LIMIT 20;\n"},
  };
  std::string doc = "# Notes\n\n";
  for (size_t n = 0; doc.size() < (20u << 10); ++n) {
    auto const& b = blocks[n % 5];
    doc += "Paragraph " + std::to_string(n) + " with *some* text and a [link](https://example.com).\n\n";
    // The number in the last line makes each block's text different, so a later block in the same
    // language is not a repeat of an earlier one.
    doc += std::string("```") + b[0] + "\n" + b[1] + "// " + std::to_string(n) + "\n```\n\n";
  }
  return doc;
}

// The baseline: the same text through cmark-gfm alone, without our passes or highlighting. The
// extensions must be registered before they can be found by name, and attached before the text is
// fed. The parser is freed last because the extension list passed to the renderer belongs to it;
// the HTML string is the caller's to free.
std::string cmark_gfm_html(std::string const& text) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
  for (char const* name : {"table", "strikethrough", "autolink", "tasklist"})
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* doc = cmark_parser_finish(parser);
  char* html = cmark_render_html(doc, CMARK_OPT_FOOTNOTES, cmark_parser_get_syntax_extensions(parser));
  std::string out(html);
  free(html);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  return out;
}

// Times a single call with no warm-up, unlike median_seconds, which would hide the cost of a first
// call.
double seconds_of(auto&& fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, because nth_element reorders it. The vector must not be empty; 9 values give index
// 4, and an even count gives the upper of the two middle ones.
double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Renders after each of `reps` one-character edits, each at the next offset `at` gives: the median seconds.
template <class At>
double rerender_seconds(std::string text, At&& at, int reps) {
  tolv::bench::keep(render_document(text).html.size());  // the previous render, warm
  std::vector<double> times;
  for (int k = 0; k < reps; ++k) {
    // The offset is found and the edit made outside the timed call, so only the render counts.
    size_t pos = at(text, k);
    // Always changes the byte and keeps the length. The offset must fall on a one-byte character,
    // or the edit would break a UTF-8 sequence. Edits add up, so each text differs from the one
    // rendered before it by one character.
    text[pos] = text[pos] == 'x' ? 'y' : 'x';
    times.push_back(seconds_of([&] { tolv::bench::keep(render_document(text).html.size()); }));
  }
  return median(times);
}

// The offset of a letter inside the n-th occurrence of `marker` (spread over the document).
size_t nth_offset(std::string const& text, std::string_view marker, size_t skip, int k) {
  size_t count = 0;
  for (size_t p = text.find(marker); p != std::string::npos; p = text.find(marker, p + 1)) ++count;
  // Starts in the middle and moves on by 37, wrapping round. An edit breaks the marker it hits, so
  // the count shrinks by one each time: of 100 occurrences k = 0 takes number 50, then with 99
  // left k = 1 takes 49 + 37 = 86. The marker must occur at least once, as the count is the
  // divisor.
  size_t target = (count / 2 + static_cast<size_t>(k) * 37) % count;
  size_t p = text.find(marker);
  for (size_t i = 0; i < target; ++i) p = text.find(marker, p + 1);
  return p + skip;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tolv;
  if (argc > 1 && std::string(argv[1]) == "--first-call") {
    // The document is built before the clock starts, so the figure covers the render alone.
    std::string doc = five_language_document();
    double s = seconds_of([&] { bench::keep(render_document(doc).html.size()); });
    std::printf("%.3f\n", s * 1e3);
    return 0;
  }

  std::string big = mixed_document(1 << 20);
  double cmark = bench::median_seconds([&] { bench::keep(cmark_gfm_html(big).size()); }, 7);
  // "A paragraph with" -> the 'p' of "paragraph"; "  return a" -> the 'a' of the code's "a < b".
  double paragraph = rerender_seconds(big, [](std::string const& t, int k) { return nth_offset(t, "A paragraph", 2, k); }, 9);
  // The edit falls inside a code fence, so the text of one block is new to the memo while the
  // others are unchanged. The paragraph edit above leaves all blocks as they were.
  double in_code = rerender_seconds(big, [](std::string const& t, int k) { return nth_offset(t, "  return a", 9, k); }, 9);
  bench::print_figure("rerender_after_edit_vs_cmark_ratio", paragraph / cmark);
  bench::print_figure("rerender_after_edit_s", paragraph);
  bench::print_figure("rerender_after_code_edit_vs_cmark_ratio", in_code / cmark);
  code_highlighter::highlight_memo().clear();
  double cold = bench::median_seconds(
      [&] {
        // Needed in each pass: the warm-up and every earlier pass fill the memo again, and the
        // figure would otherwise be a warm one.
        code_highlighter::highlight_memo().clear();
        bench::keep(render_document(big).html.size());
      },
      5);
  bench::print_figure("render_cold_memo_s", cold);

  // A first call can be had only once per process, so this program is started five times with
  // --first-call and prints its milliseconds on one line.
  std::vector<double> first;
  for (int i = 0; i < 5; ++i) {
    std::string cmd = std::string("'") + argv[0] + "' --first-call";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[64] = {};
      if (std::fgets(buf, sizeof buf, p)) first.push_back(std::atof(buf));
      pclose(p);
    }
  }
  // Without a single reading the figure is left out, since median needs at least one value.
  if (!first.empty()) bench::print_figure("render_first_call_ms", median(first));
  return 0;
}
