#pragma once
// Rendering costs far more than writing the file, and a save nearly always follows a render of the very same text
// (the window renders after each pause in typing). render_document is a pure function of the text, so the last
// result is kept, with what else is known of that text, and handed out again for an equal text.
#include <optional>
#include <string>
#include <string_view>

#include "markdown_renderer/render_document.hpp"

namespace tolv::documents {

struct MemoRender {
  markdown_renderer::RenderedMarkdown rendered;
  std::string source_hash;  // content_hash_hex of the text
  bool has_img_tag = false;  // the HTML holds "<img", so local images may need inlining
};

MemoRender render_with_memo(std::string_view text);

// The memo's answer when `bytes` equal the last text rendered and that text is valid UTF-8 (so the bytes need no
// decoding either); none otherwise.
std::optional<MemoRender> memo_for_valid_text(std::string_view bytes);

}  // namespace tolv::documents
