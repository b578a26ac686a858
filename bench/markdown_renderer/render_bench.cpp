// Figures for the render pipeline: its cost against the bare converter, a small document, and the converter's
// known slow inputs.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "code_highlighter/highlight_memo.hpp"
#include "figures.hpp"
#include "mixed_document.hpp"
#include "pathological_cases.hpp"
#include "markdown_renderer/render_document.hpp"

namespace {

// plain_code leaves the fences without a language, so code blocks take the highlighter's plain-text path.
std::string document_of_size(size_t bytes, bool plain_code = false) {
  return tolv::bench::mixed_document(bytes, plain_code ? "" : "js");
}

// The baseline for the ratios. Parser set-up, the copy into a string and the freeing of the tree
// all count towards its time, as this whole function is what gets timed.
std::string cmark_gfm_html(std::string const& text) {
  // Registration has to come before the lookups by name below, which would otherwise find nothing.
  // Repeating it on later calls is harmless.
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
  for (char const* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  }
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* doc = cmark_parser_finish(parser);
  // The extension list belongs to the parser, so the parser must stay alive until the HTML is
  // rendered. The HTML is a separate C allocation, released with free once it is copied.
  char* html = cmark_render_html(doc, CMARK_OPT_FOOTNOTES, cmark_parser_get_syntax_extensions(parser));
  std::string out(html);
  free(html);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  return out;
}

// For inputs timed once, with no warm-up and no clearing of the highlight memo. The clock is read
// before the rendered result is destroyed, so freeing it is not counted.
double once_seconds(std::string const& text) {
  auto start = std::chrono::steady_clock::now();
  auto rendered = tolv::markdown_renderer::render_document(text);
  tolv::bench::keep(rendered.html.size());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  using namespace tolv;
  std::string big = document_of_size(1 << 20);
  // Cold: the memo of highlighted blocks is emptied before each run.
  double render = bench::median_seconds(
      [&] {
        // Clearing sits inside the timed function because it must happen before every repetition;
        // its own cost is therefore part of the figure.
        code_highlighter::highlight_memo().clear();
        bench::keep(markdown_renderer::render_document(big).html.size());
      },
      7);
  double cmark = bench::median_seconds([&] { bench::keep(cmark_gfm_html(big).size()); }, 7);
  bench::print_figure("render_vs_cmark_ratio", render / cmark);
  bench::print_figure("render_1mib_s", render);
  bench::print_figure("cmark_1mib_s", cmark);

  // The same document with plain code blocks: the pipeline's own cost without the grammar engine's.
  std::string plain = document_of_size(1 << 20, true);
  double render_plain =
      bench::median_seconds([&] { bench::keep(markdown_renderer::render_document(plain).html.size()); }, 7);
  // The converter is timed again because this text differs from the first one, and a ratio must
  // compare both sides on the same bytes.
  double cmark_plain = bench::median_seconds([&] { bench::keep(cmark_gfm_html(plain).size()); }, 7);
  bench::print_figure("render_vs_cmark_ratio_plain_code", render_plain / cmark_plain);

  // A document of each construct the passes handle, 1 MiB of it: no construct may cost far more than the converter's.
  struct Construct {
    // Becomes the suffix of the printed figure, so renaming one breaks comparison with earlier
    // results.
    char const* name;
    // Repeated end to end, so it must finish with a newline for the next copy to start on a fresh
    // line. Where no blank line follows, copies can join: the 32-byte tasks block repeats 32,768
    // times into one list of 65,536 items.
    char const* block;
  };
  Construct const constructs[] = {
      {"headings", "## A heading with a few words\n\n"},
      {"emphasis", "A paragraph with *emphasis*, **strong**, `code`, ~~strike~~ and a [link](https://example.com/x).\n\n"},
      {"inline_math", "Inline math $a_1 + b^2$ and \\(x\\) in a line of text.\n\n"},
      {"inline_html", "Keys <kbd>Ctrl</kbd>, <mark>marked</mark>, H<sub>2</sub>O, <u>under</u>, <span dir=\"rtl\">rtl</span>.<br>\n\n"},
      {"comments", "<!-- a comment that disappears -->\n\nText.\n\n"},
      {"lists", "- item one\n- item two\n  - nested item\n1. first\n2. second\n"},
      {"tasks", "- [x] done task\n- [ ] open task\n"},
      {"tables", "| left | center | right |\n|:-----|:------:|------:|\n| a | b | c |\n| d | e | f |\n\n"},
      {"code", "```js\nfunction f(a, b) {\n  return a < b ? a : b;\n}\n```\n\n"},
      {"math_blocks", "$$\n\\int_0^1 x^2 \\, dx\n$$\n\n"},
      {"footnotes", "Footnote reference[^n] in text.\n\n[^n]: The note.\n\n"},
      {"images", "![figure](images/figure.png){width=480}\n\n"},
      {"page_breaks", "Text.\n\n<!-- pagebreak -->\n\n"},
      {"cjk_emphasis", "한국어 문장에 **강조**가 있고 日本語の*強調*も~~取り消し~~あります.\n\n"},
      {"quotes", "> A quote with ~~strike~~ and www.example.org.\n\n"},
      {"callouts", "> [!NOTE]\n> A callout's text.\n\n"},
  };
  double worst = 0;
  for (auto const& c : constructs) {
    // Whole blocks are appended until 1 MiB is reached, so the text overshoots by less than one
    // block and no construct is cut in half.
    std::string doc;
    while (doc.size() < (1u << 20)) doc += c.block;
    double ours = bench::median_seconds(
        [&] {
          // The code construct repeats one identical fence. Clearing forgets it between runs, but
          // not between the copies within a run.
          code_highlighter::highlight_memo().clear();
          bench::keep(markdown_renderer::render_document(doc).html.size());
        },
        3);
    double theirs = bench::median_seconds([&] { bench::keep(cmark_gfm_html(doc).size()); }, 3);
    bench::print_figure(std::string("render_vs_cmark_ratio.") + c.name, ours / theirs);
    // Compares ratios, not seconds, so a construct that is slow for the converter too does not
    // count as the worst for that reason.
    worst = std::max(worst, ours / theirs);
  }
  bench::print_figure("render_vs_cmark_ratio_worst_construct", worst);

  std::string small = document_of_size(20 << 10);
  // The memo is not cleared here, so this is the cost of rendering the same small text again and
  // again; the median of 101 runs steadies so short a time.
  double small_s = bench::median_seconds([&] { bench::keep(markdown_renderer::render_document(small).html.size()); }, 101);
  bench::print_figure("render_small_doc_us", small_s * 1e6);

  std::string table;
  // Header, delimiter row and one body row. All three get 40,000 cells, since the text is a table
  // only if the delimiter row has as many cells as the header.
  for (std::string row : {"| a ", "|---", "| b "}) {
    for (int c = 0; c < 40000; ++c) table += row;
    table += "|\n";
  }
  bench::print_figure("render_pathological_s.table_40000_columns", once_seconds(table));

  std::string images;
  // The same piece as pattern_image_brackets_repeated, at a quarter of its 160,000 copies. If
  // rendering is linear, that case takes about four times as long as this one.
  for (int i = 0; i < 40000; ++i) images += "![[]()";
  bench::print_figure("render_pathological_s.image_brackets_40000", once_seconds(images));

  // Heading anchors: the same title every time is the worst case for making slugs unique.
  std::string same, distinct, many;
  // The three texts are read together: distinct titles show the cost without clashes, and five
  // times as many equal titles should take about five times as long if making slugs unique stays
  // linear.
  for (int i = 0; i < 20000; ++i) same += "# x\n";
  for (int i = 0; i < 20000; ++i) distinct += "# x " + std::to_string(i) + "\n";
  for (int i = 0; i < 100000; ++i) many += "# x\n";
  bench::print_figure("render_headings_20000_ms", once_seconds(same) * 1e3);
  bench::print_figure("render_headings_20000_ms.distinct_titles", once_seconds(distinct) * 1e3);
  bench::print_figure("render_headings_100000_ms", once_seconds(many) * 1e3);

  // A wide header over many short rows: the padded cells are capped, so the output stays near the input's size.
  std::string wide;
  for (int c = 0; c < 20000; ++c) wide += "| a ";
  wide += "|\n";
  for (int c = 0; c < 20000; ++c) wide += "|---";
  wide += "|\n";
  // Each row fills one of 20,000 columns. Padding them all in full would add 1000 * 19,999, or
  // about 20 million, empty cells to an input of 166,004 bytes.
  for (int r = 0; r < 1000; ++r) wide += "| x |\n";
  // Timed by hand because the output's size is needed as well, which once_seconds does not return.
  // The result is a temporary here, so freeing it falls within the measured time.
  auto start = std::chrono::steady_clock::now();
  size_t wide_html = markdown_renderer::render_document(wide).html.size();
  double wide_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bench::print_figure("render_wide_table_ms", wide_s * 1e3);
  // The cast makes this a floating-point division; with integers, an output 2.9 times the input
  // would print as 2.
  bench::print_figure("render_wide_table_output_per_input_byte", static_cast<double>(wide_html) / wide.size());

  bench::print_pathological_figures();
  return 0;
}
