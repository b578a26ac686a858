#include "documents/render_memo.hpp"

#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "documents/render_ceiling.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

namespace tolv::documents {
namespace {

struct Entry {
  std::string source;
  bool valid_utf8 = false;
  bool has_carriage_return = false;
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
  fresh->has_carriage_return = text.find('\r') != std::string_view::npos;
  if (!beyond_render_ceiling(text)) fresh->result.rendered = markdown_renderer::render_document(text);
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

std::optional<MemoMatch> match_memo_for_valid_text(std::string_view bytes) {
  auto last = last_entry();
  if (!last || !last->valid_utf8 || last->source != bytes) return std::nullopt;
  bool has_carriage_return = last->has_carriage_return;
  return MemoMatch{std::move(last), has_carriage_return};
}

MemoTaken take_memo(MemoMatch&& match) {
  auto last = std::static_pointer_cast<Entry const>(std::move(match.entry));
  bool taken = false;
  {
    Memo& m = memo();
    std::lock_guard guard(m.lock);
    // Every other holder got its reference under this lock, so the memo's and ours being the only two means that
    // no one else can reach the entry once the memo lets go of it.
    if (m.last == last && last.use_count() == 2) {
      m.last.reset();
      taken = true;
    }
  }
  if (!taken) return MemoTaken{last->source, last->result};
  // Pairs with the release of the last other reference, so its reads are done before the entry is moved from.
  std::atomic_thread_fence(std::memory_order_acquire);
  auto& entry = const_cast<Entry&>(*last);  // made non-const by make_shared, and ours alone now
  return MemoTaken{std::move(entry.source), std::move(entry.result)};
}

}  // namespace tolv::documents
