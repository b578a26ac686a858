#pragma once
// Extension tests for documents and importable files. They look at the name only, never at the disk.
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

namespace tolv {

inline constexpr std::array<std::string_view, 4> MARKDOWN_EXTENSIONS = {"md", "mkd", "mdown", "markdown"};
inline constexpr std::array<std::string_view, 9> IMPORTABLE_EXTENSIONS = {"pdf", "doc",  "docx", "hwp", "hwpx",
                                                                          "ppt", "pptx", "xls",  "xlsx"};
// What the import picker and the import accept: the importable documents and images.
inline constexpr std::array<std::string_view, 16> IMPORT_SOURCE_EXTENSIONS = {
    "pdf", "doc", "docx", "hwp", "hwpx", "ppt", "pptx", "xls", "xlsx", "png", "jpg", "jpeg", "webp", "bmp", "tif", "tiff"};

// True when the last extension, valid UTF-8 and ASCII-lower-cased, equals one of `lower_case_extensions`.
bool has_extension_in(std::string_view path, std::span<std::string_view const> lower_case_extensions);
bool has_extension_in(std::string_view path, std::initializer_list<std::string_view> lower_case_extensions);
// md, mkd, mdown or markdown in any ASCII letter case; ".md" alone has no extension.
bool is_markdown_path(std::string_view path);

}  // namespace tolv
