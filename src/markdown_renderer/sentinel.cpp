/*
 * Swaps protected spans for numbered text placeholders and later puts their replacements back into
 * the HTML. The prefix is chosen against the text first, push_sentinel then numbers each span by
 * its place in the entries, and restore_sentinels uses that number to ask the callback for the
 * replacement. The same prefix must serve both ends, and count bounds the numbers accepted.
 */
#include "markdown_renderer/sentinel.hpp"

#include "markdown_renderer/scan.hpp"

namespace tolv::markdown_renderer {

std::string unique_sentinel(std::string_view fixed_prefix, std::string_view text) {
  std::string prefix(fixed_prefix);
  while (text.find(prefix) != std::string_view::npos) prefix.push_back(kSentinelFiller);
  return prefix;
}

void push_sentinel(std::string& out, std::vector<MathEntry>& entries, std::string_view source, bool display,
                   std::string_view prefix) {
  out.append(prefix);
  // Taken before the push, so the number is the index of the entry about to be added; the first is
  // 0.
  out.append(std::to_string(entries.size()));
  out.push_back(kSentinelTerminator);
  entries.push_back(MathEntry{std::string(source), display});
}

bool parse_sentinel_number(std::string_view text, size_t pos, size_t& end, uint64_t& value) {
  end = pos;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == pos) return false;
  bool fits = true;
  uint64_t v = 0;
  for (size_t i = pos; i < end; ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, so v never wraps. Once a digit does not fit, v stays put but end
    // still covers the whole run, which restore_sentinels needs to copy a rejected number.
    if (v > (UINT64_MAX - digit) / 10) fits = false;
    if (fits) v = v * 10 + digit;
  }
  value = v;
  return fits;
}

namespace {

// Tracks whether the end of the copied HTML lies inside a tag: the last "<" comes after the last ">".
void update_in_tag(std::string_view chunk, bool& in_tag) {
  size_t lt = chunk.rfind('<');
  size_t gt = chunk.rfind('>');
  // A chunk without angle brackets leaves the state of the earlier chunks standing.
  if (lt == std::string_view::npos && gt == std::string_view::npos) return;
  if (lt == std::string_view::npos) in_tag = false;
  else if (gt == std::string_view::npos) in_tag = true;
  else in_tag = lt > gt;
}

}  // namespace

std::string restore_sentinels(std::string_view html, std::string_view prefix, size_t count,
                              SentinelReplacement const& replacement) {
  std::string out;
  out.reserve(html.size());
  bool in_tag = false;
  std::string scratch;
  size_t pos = 0;
  while (true) {
    size_t found = html.find(prefix, pos);
    if (found == std::string_view::npos) break;
    std::string_view before = html.substr(pos, found - pos);
    out.append(before);
    update_in_tag(before, in_tag);
    size_t digits_end = 0;
    uint64_t number = 0;
    size_t after = found + prefix.size();
    bool fits = parse_sentinel_number(html, after, digits_end, number);
    bool has_digits = digits_end > after;
    if (has_digits && fits && digits_end < html.size() && html[digits_end] == kSentinelTerminator && number < count) {
      if (in_tag) {
        // Built apart from out so that only the replacement is escaped, not the HTML already
        // copied.
        scratch.clear();
        replacement(scratch, static_cast<size_t>(number));
        out.append(escape_html(scratch));
      } else {
        replacement(out, static_cast<size_t>(number));
      }
      // The scan moves on in html, not out, so inserted text is neither searched for placeholders
      // nor counted in in_tag.
      pos = digits_end + 1;
    } else {
      size_t end = digits_end < html.size() ? digits_end + 1 : html.size();
      std::string_view copied = html.substr(found, end - found);
      out.append(copied);
      // The copy includes the byte after the digits, which may itself be an angle bracket.
      update_in_tag(copied, in_tag);
      pos = end;
    }
  }
  std::string_view rest = html.substr(pos);
  out.append(rest);
  return out;
}

}  // namespace tolv::markdown_renderer
