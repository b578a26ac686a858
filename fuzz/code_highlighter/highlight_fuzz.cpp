// Arbitrary code in a handful of languages: no crash, and the markup's text is always the code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "code_highlighter/code_fence_highlighter.hpp"

namespace {

// Undoes the markup: drops tags and turns the four known entities back into characters, so
// `<b>a&lt;b</b>` gives `a<b`. An unclosed tag, a bare ampersand or another entity aborts, which
// makes this a check of the markup's form too.
std::string text_of(std::string_view html) {
  std::string out;
  for (size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      size_t close = html.find('>', i);
      if (close == std::string_view::npos) std::abort();
      i = close + 1;
    } else if (html[i] == '&') {
      size_t semi = html.find(';', i);
      if (semi == std::string_view::npos) std::abort();
      // The slice takes in both the ampersand and the semicolon, as the comparisons below expect.
      std::string_view ent = html.substr(i, semi - i + 1);
      if (ent == "&lt;") out += '<';
      else if (ent == "&gt;") out += '>';
      else if (ent == "&amp;") out += '&';
      else if (ent == "&quot;") out += '"';
      else std::abort();
      i = semi + 1;
    } else {
      out += html[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static char const* const languages[] = {"js", "md", "py", "html", "rs", "bash", "yaml", "cpp", "php", "", "ts"};
  // The first byte must exist, since it picks the language.
  if (size == 0) return 0;
  // Modulo the 11 entries: byte 12 picks "md". The remaining bytes, possibly none, are the code.
  char const* language = languages[data[0] % (sizeof languages / sizeof *languages)];
  std::string_view code(reinterpret_cast<char const*>(data) + 1, size - 1);
  std::string out;
  tolv::code_highlighter::init_code_fence_highlighter().highlight_code_block(out, language, code);
  if (text_of(out) != code) std::abort();
  return 0;
}
