#pragma once
// The one process-wide code-block highlighter: class-based spans named by scope words, no inline styles.
#include <memory>
#include <string>
#include <string_view>

namespace tolv::code_highlighter {

class CodeFenceHighlighter {
 public:
  struct Impl;
  explicit CodeFenceHighlighter(std::unique_ptr<Impl> impl);
  ~CodeFenceHighlighter();
  CodeFenceHighlighter(CodeFenceHighlighter const&) = delete;
  CodeFenceHighlighter& operator=(CodeFenceHighlighter const&) = delete;

  // Appends the highlighted markup of `code` to `out`. `language` is the first word of the info string (may be
  // empty); the text of the markup always equals `code` once its HTML escapes are undone. Thread-safe.
  void highlight_code_block(std::string& out, std::string_view language, std::string_view code) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Built on first use, shared by all threads, lives until the process ends.
CodeFenceHighlighter const& init_code_fence_highlighter();

}  // namespace tolv::code_highlighter
