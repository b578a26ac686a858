#pragma once
// The allow-list HTML sanitiser over an HTML5 fragment parse: only the listed elements, attributes and URL
// schemes reach a document window.
#include <optional>
#include <string>
#include <string_view>

namespace tolv::markdown_renderer {

std::string sanitize_html(std::string_view html);

// The same result, always through the HTML5 parse (sanitize_html takes a shorter path for the converter's own
// markup); kept for comparing the two.
std::string sanitize_html_by_parse(std::string_view html);

enum class AttributeVerdict { Keep, Replace, Remove };
struct FilteredAttribute {
  AttributeVerdict verdict = AttributeVerdict::Keep;
  std::string replacement;  // for Replace
};

// The per-attribute rule applied after the allow-lists: align and dir normalised, data: URLs only for raster
// images in img src.
FilteredAttribute sanitizer_attribute_filter(std::string_view element, std::string_view attribute,
                                             std::string_view value);

}  // namespace tolv::markdown_renderer
