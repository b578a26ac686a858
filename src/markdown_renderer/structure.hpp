#pragma once
// The heading tree and the flat block list, with 1-based line numbers of the whole source.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/document_records.hpp"

namespace tolv::markdown_renderer {

std::vector<records::Heading> build_heading_tree(std::string_view source, uint64_t first_body_line);
// One line of the heading walk; `open_fence` is read and updated (empty when no fence is open).
std::optional<records::Heading> parse_heading_line(size_t index, std::string_view line, uint64_t first_body_line,
                                                   std::string& open_fence);
std::vector<records::Block> build_blocks(std::string_view source, uint64_t first_body_line);
std::string_view block_kind_name(std::string_view line);

}  // namespace tolv::markdown_renderer
