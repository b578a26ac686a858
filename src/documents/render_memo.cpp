#include "documents/render_memo.hpp"

#include <memory>
#include <mutex>

#include "support/sha256.hpp"

namespace tolv::documents {
namespace {

struct Entry {
  std::string source;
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

}  // namespace

MemoRender render_with_memo(std::string_view text) {
  Memo& m = memo();
  std::shared_ptr<Entry const> last;
  {
    std::lock_guard guard(m.lock);
    last = m.last;
  }
  if (last && last->source == text) return last->result;

  auto fresh = std::make_shared<Entry>();
  fresh->source.assign(text);
  fresh->result.rendered = markdown_renderer::render_document(text);
  fresh->result.source_hash = sha256_hex(text);
  MemoRender out = fresh->result;
  {
    std::lock_guard guard(m.lock);
    m.last = std::move(fresh);
  }
  return out;
}

}  // namespace tolv::documents
