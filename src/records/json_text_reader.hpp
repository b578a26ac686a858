#pragma once
// A strict, single-pass JSON reader over a whole text in memory. It knows positions (for the " at line <l> column
// <c>" suffix), reports repeated keys to its callers, limits nesting to 127 open arrays and objects while values
// are read, and skips unwanted values iteratively with no depth limit, so deep input never exhausts the stack.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/json_value.hpp"

namespace tolv::records {

class TextReader {
 public:
  static constexpr int kMaxDepth = 127;

  struct Number {
    enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
    uint64_t u = 0;  // Unsigned
    int64_t i = 0;   // Signed (below 0)
    double f = 0;    // Float
  };

  // One open object or array being walked.
  struct Cursor {
    bool first = true;
  };

  explicit TextReader(std::string_view text) : text_(text) {}

  void skip_ws() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  size_t position() const { return pos_; }

  // Failures: the first one is kept; each returns false so callers can `return r.fail(...)`.
  bool fail(std::string message) { return fail_at(std::move(message), pos_); }
  bool fail_peek(std::string message) { return fail_at(std::move(message), pos_ < text_.size() ? pos_ + 1 : pos_); }
  bool failed() const { return failed_; }
  ReadError error() const;

  // Each of these expects whitespace to be skipped already and a value to start at the position.
  bool read_string(std::string& out);  // at '"'
  bool read_number(Number& out);       // at '-' or a digit
  bool read_null();                    // at 'n'
  bool read_bool(bool& out);           // at 't' or 'f'
  bool skip_value();
  bool skip_member_key();                   // any value, however deep
  bool read_tree(Value& out);          // any value into a tree; a repeated key keeps the later value
  // Fails with "invalid type: <found>, expected <expected>" for the value at the position (or a syntax failure).
  bool invalid_type(std::string_view expected);
  // "EOF while parsing a value" at the end of the text, else true.
  bool expect_value() { return at_end() ? fail("EOF while parsing a value") : true; }

  // Containers. enter() consumes the bracket and counts the depth; leave() when the container is closed.
  bool enter();
  void leave() { --depth_; }
  // Next entry of an object: sets done at "}" (consumed); otherwise reads the key, consumes ":" and stops at the
  // value.
  bool next_key(Cursor& cursor, std::string& key, bool& done);
  // Next element of an array: sets done at "]" (consumed); otherwise stops at the element.
  bool next_element(Cursor& cursor, bool& done);
  bool next_member(Cursor& cursor, char close, char const* eof_message, char const* separator_message,
                   bool& done);
  // After the last element a record takes: only "]" may follow.
  bool close_array_after_last();

 private:
  bool fail_at(std::string message, size_t offset);
  bool scan_string(std::string* out);
  bool read_hex4(uint32_t& out);
  bool read_literal(std::string_view word);
  bool skip_scalar();
  bool read_tree_at(Value& out);

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  std::string message_;
  size_t error_offset_ = 0;
};

}  // namespace tolv::records
