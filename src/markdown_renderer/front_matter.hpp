#pragma once
// A leading front-matter block: "---", key lines, "---".
#include <cstdint>
#include <string_view>

namespace tolv::markdown_renderer {

struct FrontMatterSplit {
  std::string_view body;     // points into the source
  uint64_t first_body_line;  // 1-based, in the whole source
};

FrontMatterSplit split_front_matter(std::string_view source);

}  // namespace tolv::markdown_renderer
