#pragma once
// Rendering costs far more than writing the file, and a save nearly always follows a render of the very same text
// (the window renders after each pause in typing). render_document is a pure function of the text, so the last
// result is kept, with what else is known of that text, and handed out again for an equal text.
#include <memory>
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

// Text beyond the render ceiling (render_ceiling.hpp) is hashed, not rendered: its render is empty.
MemoRender render_with_memo(std::string_view text);

// The memo's answer when `bytes` equal the last text rendered and that text is valid UTF-8 (so the bytes need no
// decoding either); none otherwise.
std::optional<MemoRender> memo_for_valid_text(std::string_view bytes);

struct MemoTaken {
  std::string source;
  MemoRender render;
};

// The memo's entry for a text, found once and taken later without comparing the text again.
struct MemoMatch {
  std::shared_ptr<void const> entry;
  bool has_carriage_return = false;
};

// The memo's entry when `bytes` equal the last text rendered and that text is valid UTF-8; none otherwise.
std::optional<MemoMatch> match_memo_for_valid_text(std::string_view bytes);

// The matched entry's text and render, handed over, with the memo left empty. A save answers the render of the text
// it writes, and copying the render of a large document costs more than the write itself; once saved, the window
// goes on from the snapshot, not from another render of the same text. When another thread still reads the entry,
// or the memo has moved on to another text, the answer is a copy.
MemoTaken take_memo(MemoMatch&& match);

}  // namespace tolv::documents
