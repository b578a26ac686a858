#pragma once
// Rendering costs far more than writing the file, and a save nearly always follows a render of the very same text
// (the window renders after each pause in typing). render_document is a pure function of the text, so the last
// result is kept, with the text's hash, and handed out again for an equal text.
#include <string>
#include <string_view>

#include "markdown_renderer/render_document.hpp"

namespace tolv::documents {

struct MemoRender {
  markdown_renderer::RenderedMarkdown rendered;
  std::string source_hash;  // content_hash_hex of the text
};

MemoRender render_with_memo(std::string_view text);

}  // namespace tolv::documents
