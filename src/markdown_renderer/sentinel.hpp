#pragma once
// Plain-text placeholders that carry protected spans across the converter and the sanitiser.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolv::markdown_renderer {

inline constexpr std::string_view kPageBreakSentinel = "TOLV_PAGE_BREAK_SENTINEL_D9A1F48C";
inline constexpr std::string_view kMathSentinelPrefix = "TOLV_MATH_SENTINEL_D9A1F48C_";
inline constexpr std::string_view kSafeHtmlSentinelPrefix = "TOLV_SAFE_HTML_SENTINEL_D9A1F48C_";
inline constexpr std::string_view kCjkBoundaryPrefix = ".TOLV_CJK_EMPHASIS_BOUNDARY_";

struct MathEntry {
  std::string source;
  bool display = false;
  bool operator==(MathEntry const&) const = default;
};

// The fixed prefix, lengthened by "_" until the text no longer contains it.
std::string unique_sentinel(std::string_view fixed_prefix, std::string_view text);

// Appends prefix, the entry count and "_" to out, then the entry.
void push_sentinel(std::string& out, std::vector<MathEntry>& entries, std::string_view source, bool display,
                   std::string_view prefix);

// Writes the replacement of entry n into out.
using SentinelReplacement = std::function<void(std::string& out, size_t n)>;

// Replaces every valid numbered sentinel (prefix, digits, "_", number below count). A replacement that lands
// inside a tag is written HTML-escaped, so that it can never close an attribute or open markup there.
std::string restore_sentinels(std::string_view html, std::string_view prefix, size_t count,
                              SentinelReplacement const& replacement);

// Reads the longest run of ASCII digits at pos as a number; false when empty or above 64 bits.
bool parse_sentinel_number(std::string_view text, size_t pos, size_t& end, uint64_t& value);

}  // namespace tolv::markdown_renderer
