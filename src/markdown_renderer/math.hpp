#pragma once
// TeX math ($…$, \(…\), $$…$$, \[…\]) taken out of the Markdown text before conversion.
#include <string>
#include <string_view>
#include <vector>

#include "markdown_renderer/sentinel.hpp"

namespace tolv::markdown_renderer {

struct MathProtection {
  std::string text;
  std::vector<MathEntry> entries;
  std::string prefix;
};

MathProtection protect_math(std::string_view text);

}  // namespace tolv::markdown_renderer
