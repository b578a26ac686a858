#pragma once
// Plain-text placeholders that carry protected spans across the converter and the sanitiser.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolv::markdown_renderer {

inline constexpr std::string_view kPageBreakSentinel = "TOLV_PAGE_BREAK_SENTINEL_D9A1F48C";
// The numbered placeholders stand inside Markdown text, so they hold no character the parser treats as a
// delimiter (an underscore next to the user's own would open or close emphasis): capitals and digits between
// two full stops, which the parser sees as punctuation, as it would the tag's angle brackets.
inline constexpr std::string_view kMathSentinelPrefix = ".TOLVMATHSENTINELD9A1F48C";
inline constexpr std::string_view kSafeHtmlSentinelPrefix = ".TOLVSAFEHTMLSENTINELD9A1F48C";
inline constexpr std::string_view kCjkBoundaryPrefix = ".TOLVCJKEMPHASISBOUNDARY";
// Ends every numbered placeholder, after its number.
inline constexpr char kSentinelTerminator = '.';
// Lengthens a prefix until the text no longer holds it.
inline constexpr char kSentinelFiller = 'X';

struct MathEntry {
  std::string source;
  bool display = false;
  bool operator==(MathEntry const&) const = default;
};

// The fixed prefix, lengthened by kSentinelFiller until the text no longer contains it.
std::string unique_sentinel(std::string_view fixed_prefix, std::string_view text);

// Appends prefix, the entry count and the terminator to out, then the entry.
void push_sentinel(std::string& out, std::vector<MathEntry>& entries, std::string_view source, bool display,
                   std::string_view prefix);

// Writes the replacement of entry n into out.
using SentinelReplacement = std::function<void(std::string& out, size_t n)>;

// Replaces every valid numbered sentinel (prefix, digits, terminator, number below count). A replacement that lands
// inside a tag is written HTML-escaped, so that it can never close an attribute or open markup there.
std::string restore_sentinels(std::string_view html, std::string_view prefix, size_t count,
                              SentinelReplacement const& replacement);

// Reads the longest run of ASCII digits at pos as a number; false when empty or above 64 bits.
bool parse_sentinel_number(std::string_view text, size_t pos, size_t& end, uint64_t& value);

}  // namespace tolv::markdown_renderer
