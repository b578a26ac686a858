#include "documents/render_memo.hpp"

#include <string.h>

#include <memory>
#include <mutex>

#include "support/sha256.hpp"
#include "support/text.hpp"

namespace tolv::documents {
namespace {

struct Entry {
  std::string source;
  bool valid_utf8 = false;
  MemoRender result;
};

struct Memo {
  std::mutex lock;  // held only to swap the entry in or out, never across a render
  std::shared_ptr<Entry const> last;
};

Memo& memo() {
  static Memo instance;
  return instance;
}

std::shared_ptr<Entry const> last_entry() {
  Memo& m = memo();
  std::lock_guard guard(m.lock);
  return m.last;
}

}  // namespace

MemoRender render_with_memo(std::string_view text) {
  if (auto last = last_entry(); last && last->source == text) return last->result;

  auto fresh = std::make_shared<Entry>();
  fresh->source.assign(text);
  fresh->valid_utf8 = text::is_valid_utf8(text);
  fresh->result.rendered = markdown_renderer::render_document(text);
  fresh->result.source_hash = sha256_hex(text);
  auto const& html = fresh->result.rendered.html;
  fresh->result.has_img_tag = ::memmem(html.data(), html.size(), "<img", 4) != nullptr;
  MemoRender out = fresh->result;
  {
    Memo& m = memo();
    std::lock_guard guard(m.lock);
    m.last = std::move(fresh);
  }
  return out;
}

std::optional<MemoRender> memo_for_valid_text(std::string_view bytes) {
  auto last = last_entry();
  if (!last || !last->valid_utf8 || last->source != bytes) return std::nullopt;
  return last->result;
}

}  // namespace tolv::documents
