/*
 * Walks one borrowed text, which must outlive the reader, with a single offset that reading and
 * skipping move only forward. A caller opens a container with enter(), loops over next_key() or
 * next_element() with one Cursor per container, reads or skips the value where these stop, and
 * calls leave() after the closing bracket; read_tree_at() does this recursively. Failure travels
 * up as false while the first message and its offset stay in the reader until error() turns them
 * into a line and column. skip_value() keeps its own bracket stack and does not touch the depth
 * count.
 */
#include "records/json_text_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "support/text.hpp"

namespace tolv::records {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Keeps the innermost failure: a caller that fails again while unwinding cannot replace the
// message or offset set first.
bool TextReader::fail_at(std::string message, size_t offset) {
  if (!failed_) {
    failed_ = true;
    message_ = std::move(message);
    error_offset_ = offset;
  }
  return false;
}

ReadError TextReader::error() const {
  // Line and column are counted only for the failure, so reading pays nothing for them.
  size_t line = 1, column = 0;
  for (size_t i = 0; i < error_offset_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return ReadError{message_, line, column};
}

// Takes exactly four digits, most significant first: `00e9` runs through 0, 0, 14 and 14 * 16 + 9
// = 233. A failure leaves pos_ at the digit that could not be read.
bool TextReader::read_hex4(uint32_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return fail("EOF while parsing a string");
    int h = text::hex_digit_value(text_[pos_]);
    if (h < 0) return fail_peek("invalid escape");
    out = out * 16 + static_cast<uint32_t>(h);
    ++pos_;
  }
  return true;
}

// Alternates between copying a run of plain bytes and decoding one escape until the closing quote
// is consumed. A null `out` runs the same checks without storing anything, which is how strings
// are skipped.
bool TextReader::scan_string(std::string* out) {
  ++pos_;  // the opening quote
  for (;;) {
    size_t start = pos_;
    while (pos_ < text_.size()) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
      // for control characters.
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    std::string_view run = text_.substr(start, pos_ - start);
    // A run ends only at an ASCII byte or the end of the text, so it cannot split a valid
    // multi-byte character and can be checked on its own.
    if (!text::is_valid_utf8(run)) return fail("invalid unicode code point");
    if (out) out->append(run);
    if (at_end()) return fail("EOF while parsing a string");
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c != '\\') return fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
    ++pos_;
    if (at_end()) return fail("EOF while parsing a string");
    char e = text_[pos_++];
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': {
        uint32_t cp = 0;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (at_end()) return fail("EOF while parsing a string");
          if (text_[pos_] != '\\') return fail_peek("unexpected end of hex escape");
          ++pos_;
          if (at_end()) return fail("EOF while parsing a string");
          if (text_[pos_] != 'u') return fail_peek("unexpected end of hex escape");
          ++pos_;
          uint32_t low = 0;
          if (!read_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) text::append_utf8(*out, static_cast<char32_t>(cp));
        // Goes on to the next run, past the push_back below, which would add a NUL because
        // `simple` is still 0.
        continue;
      }
      default:
        return fail("invalid escape");
    }
    if (out) out->push_back(simple);
  }
}

bool TextReader::read_string(std::string& out) {
  out.clear();
  return scan_string(&out);
}

// Checks the grammar by hand first, since from_chars alone would accept forms such as `01`, then
// converts the checked span. Integers that fit 64 bits stay exact; the rest become a double. The
// caller must have made sure that a byte is left.
bool TextReader::read_number(Number& out) {
  size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
    if (at_end()) return fail("EOF while parsing a value");
  }
  if (text_[pos_] == '0') {
    ++pos_;
    if (!at_end() && is_digit(text_[pos_])) return fail_peek("invalid number");
  } else if (is_digit(text_[pos_])) {
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  } else {
    return fail_peek("invalid number");
  }
  size_t int_end = pos_;
  bool is_float = false;
  if (!at_end() && text_[pos_] == '.') {
    ++pos_;
    if (at_end()) return fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return fail_peek("invalid number");
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    is_float = true;
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (at_end()) return fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return fail_peek("invalid number");
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    is_float = true;
  }
  char const* digits = text_.data() + start + (negative ? 1 : 0);
  // The sign is left out because the magnitude is parsed as unsigned. 18446744073709551615 still
  // fits; one more makes from_chars report a range error, and control falls through to the float
  // conversion.
  if (!is_float) {
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits, text_.data() + int_end, magnitude);
    if (ec == std::errc()) {
      if (!negative) {
        out.kind = Number::Kind::Unsigned;
        out.u = magnitude;
        return true;
      }
      if (magnitude == 0) {
        // "-0" is an integer 0 that keeps its sign only as a float would; read it as unsigned 0.
        out.kind = Number::Kind::Unsigned;
        out.u = 0;
        return true;
      }
      // The negative range reaches one further than the positive. For -9223372036854775808 the
      // magnitude is 2^63, which int64_t cannot hold before negation, so the minimum is assigned
      // directly. A larger magnitude falls through to a float.
      if (magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
        out.kind = Number::Kind::Signed;
        out.i = magnitude == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                    ? std::numeric_limits<int64_t>::min()
                    : -static_cast<int64_t>(magnitude);
        return true;
      }
    }
    // Beyond 64 bits: held as a float.
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
  // from_chars gives the same code for too large and too small and leaves `value` untouched. With
  // p as first_significant + exponent, the number lies from 10^(p-1) up to 10^p, so p > 0 means
  // overflow: 1e400 gives 1 + 400, 1e-400 gives 1 - 400, and 0.001e-400 gives -2 - 400.
  if (ec == std::errc::result_out_of_range) {
    // Overflow or underflow: tell them apart by the decimal exponent of the first significant digit.
    long exponent = 0;
    long first_significant = 0;
    bool found = false;
    // Count integer digits without leading zeros, or leading zeros after the point.
    size_t j = start + (negative ? 1 : 0);
    long int_digits = 0;
    bool leading = true;
    for (; j < pos_ && is_digit(text_[j]); ++j) {
      if (leading && text_[j] == '0') continue;
      leading = false;
      ++int_digits;
    }
    if (int_digits > 0) {
      first_significant = int_digits;
      found = true;
    } else if (j < pos_ && text_[j] == '.') {
      long zeros = 0;
      for (++j; j < pos_ && text_[j] == '0'; ++j) ++zeros;
      first_significant = -zeros;
      found = j < pos_ && is_digit(text_[j]);
    }
    size_t e = text_.find_first_of("eE", start);
    // The search runs over the whole remaining text, so it may find an `e` of a later token, such
    // as the one in `true`; only one before pos_ belongs to this number.
    if (e != std::string_view::npos && e < pos_) {
      std::string_view exp_text = text_.substr(e + 1, pos_ - e - 1);
      bool exp_negative = !exp_text.empty() && exp_text[0] == '-';
      if (!exp_text.empty() && (exp_text[0] == '+' || exp_text[0] == '-')) exp_text.remove_prefix(1);
      long magnitude = 0;
      for (char c : exp_text) {
        magnitude = magnitude * 10 + (c - '0');
        // Stops early so that an exponent with very many digits cannot overflow `magnitude`.
        if (magnitude > 100000) break;
      }
      exponent = exp_negative ? -magnitude : magnitude;
    }
    if (found && first_significant + exponent > 0) return fail("number out of range");
    // Too small to represent becomes zero rather than a failure, and keeps its sign.
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return fail("invalid number");
  }
  if (std::isinf(value)) return fail("number out of range");
  out.kind = Number::Kind::Float;
  out.f = value;
  return true;
}

// Compares byte by byte so that a mismatch is reported at the exact byte. What follows the word is
// not looked at: in `[nullx]` this succeeds and the next separator check refuses the `x`.
bool TextReader::read_literal(std::string_view word) {
  for (char expected : word) {
    if (at_end()) return fail("EOF while parsing a value");
    if (text_[pos_] != expected) return fail_peek("expected ident");
    ++pos_;
  }
  return true;
}

bool TextReader::read_null() { return read_literal("null"); }

// Whatever does not start with `t` is matched against "false", so the caller picks this method by
// the first byte. `out` is written even when the word then fails to match.
bool TextReader::read_bool(bool& out) {
  if (text_[pos_] == 't') {
    out = true;
    return read_literal("true");
  }
  out = false;
  return read_literal("false");
}

// Skipped scalars pass through the same scanners as read ones, so a bad escape or an out-of-range
// number fails here too.
bool TextReader::skip_scalar() {
  char c = text_[pos_];
  if (c == '"') return scan_string(nullptr);
  if (c == '-' || is_digit(c)) {
    Number n;
    return read_number(n);
  }
  if (c == 't') return read_literal("true");
  if (c == 'f') return read_literal("false");
  if (c == 'n') return read_literal("null");
  return fail_peek("expected value");
}

// At a key of an object being skipped: steps over the key and its ":".
bool TextReader::skip_member_key() {
  if (text_[pos_] != '"') return fail_peek("key must be a string");
  if (!scan_string(nullptr)) return false;
  skip_ws();
  if (at_end()) return fail("EOF while parsing an object");
  if (text_[pos_] != ':') return fail_peek("expected `:`");
  ++pos_;
  return true;
}

// Loops between two states: need_value means a value must start next, otherwise one has just
// ended. In `[{"a":1}]` both brackets are pushed, the key is stepped over before the 1, and each
// closing bracket pops one entry; the empty stack then ends the loop.
bool TextReader::skip_value() {
  // An explicit stack of open brackets on the heap: nesting depth costs memory, never stack.
  std::string open;
  bool need_value = true;
  for (;;) {
    if (need_value) {
      skip_ws();
      if (!expect_value()) return false;
      char c = text_[pos_];
      if (c == '{' || c == '[') {
        ++pos_;
        skip_ws();
        if (at_end()) return fail(c == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
        // An empty container is complete at once, so it is never pushed and counts as a value that
        // has just ended.
        if (text_[pos_] == (c == '{' ? '}' : ']')) {
          ++pos_;
          need_value = false;
        } else if (c == '{') {
          if (!skip_member_key()) return false;
          open.push_back('{');
        } else {
          open.push_back('[');
        }
        continue;
      }
      if (!skip_scalar()) return false;
      need_value = false;
    }
    if (open.empty()) return true;
    skip_ws();
    char top = open.back();
    if (at_end()) return fail(top == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
    char c = text_[pos_];
    if (c == ',') {
      ++pos_;
      skip_ws();
      if (at_end()) return fail(top == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
      if (text_[pos_] == (top == '{' ? '}' : ']')) return fail_peek("trailing comma");
      if (top == '{' && !skip_member_key()) return false;
      need_value = true;
    } else if (c == (top == '{' ? '}' : ']')) {
      ++pos_;
      open.pop_back();
    } else {
      return fail_peek(top == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
    }
  }
}

bool TextReader::enter() {
  // Tested before anything changes: with 127 containers open, the next bracket is refused and not
  // consumed.
  if (depth_ >= kMaxDepth) return fail_peek("recursion limit exceeded");
  ++depth_;
  ++pos_;
  return true;
}

// Steps over the separator before the next member of an open object or list; `done` when it was closed.
bool TextReader::next_member(Cursor& cursor, char close, char const* eof_message, char const* separator_message,
                             bool& done) {
  skip_ws();
  if (at_end()) return fail(eof_message);
  // Only a first entry may come without a comma, and only there may the closing bracket follow an
  // opening one. After a comma the bracket is refused, so `[]` passes and `[1,]` does not. On
  // failure `done` is not written.
  if (!cursor.first) {
    if (text_[pos_] == close) {
      ++pos_;
      done = true;
      return true;
    }
    if (text_[pos_] != ',') return fail_peek(separator_message);
    ++pos_;
    skip_ws();
    if (at_end()) return fail(eof_message);
    if (text_[pos_] == close) return fail_peek("trailing comma");
  } else {
    cursor.first = false;
    if (text_[pos_] == close) {
      ++pos_;
      done = true;
      return true;
    }
  }
  done = false;
  return true;
}

bool TextReader::next_key(Cursor& cursor, std::string& key, bool& done) {
  // Covers two exits: a closed object returns true with `done` set, and a failure returns false
  // because failed_ is then set.
  if (!next_member(cursor, '}', "EOF while parsing an object", "expected `,` or `}`", done) || done) return !failed_;
  if (text_[pos_] != '"') return fail_peek("key must be a string");
  if (!read_string(key)) return false;
  skip_ws();
  if (at_end()) return fail("EOF while parsing an object");
  if (text_[pos_] != ':') return fail_peek("expected `:`");
  ++pos_;
  skip_ws();
  return expect_value();
}

// Stops at a byte that is not checked to begin a value; the read that follows reports it if it
// does not.
bool TextReader::next_element(Cursor& cursor, bool& done) {
  return next_member(cursor, ']', "EOF while parsing a list", "expected `,` or `]`", done);
}

// Serves callers that take a fixed number of elements. After the 1 in `[1,2]` the comma is
// consumed and the 2 is refused as trailing characters. The depth is not lowered, so leave() is
// still up to the caller.
bool TextReader::close_array_after_last() {
  skip_ws();
  if (at_end()) return fail("EOF while parsing a list");
  if (text_[pos_] == ']') {
    ++pos_;
    return true;
  }
  if (text_[pos_] == ',') {
    ++pos_;
    skip_ws();
    if (!at_end() && text_[pos_] == ']') return fail_peek("trailing comma");
  }
  return fail_peek("trailing characters");
}

// Needs a byte at pos_, which read_tree(), next_key() and next_element() each ensure before it
// runs. It recurses once per nesting level, and enter() bounds that.
bool TextReader::read_tree_at(Value& out) {
  char c = text_[pos_];
  if (c == '{') {
    if (!enter()) return false;
    // Set before the first entry, so that `{}` yields an empty object and not the null of a fresh
    // Value.
    out = Value::object();
    Cursor cursor;
    std::string key;
    for (;;) {
      bool done = false;
      if (!next_key(cursor, key, done)) return false;
      if (done) break;
      Value item;
      if (!read_tree_at(item)) return false;
      out[key] = std::move(item);  // a repeated key keeps the later value
    }
    leave();
    return true;
  }
  if (c == '[') {
    if (!enter()) return false;
    out = Value::array();
    Cursor cursor;
    for (;;) {
      bool done = false;
      if (!next_element(cursor, done)) return false;
      if (done) break;
      Value item;
      if (!read_tree_at(item)) return false;
      out.push_back(std::move(item));
    }
    leave();
    return true;
  }
  if (c == '"') {
    std::string s;
    if (!read_string(s)) return false;
    out = std::move(s);
    return true;
  }
  if (c == '-' || is_digit(c)) {
    Number n;
    if (!read_number(n)) return false;
    switch (n.kind) {
      // The C++ type assigned decides the stored number type: 5 stays unsigned, -5 signed and 5.0
      // floating point.
      case Number::Kind::Unsigned: out = n.u; break;
      case Number::Kind::Signed: out = n.i; break;
      case Number::Kind::Float: out = n.f; break;
    }
    return true;
  }
  if (c == 't' || c == 'f') {
    bool b = false;
    if (!read_bool(b)) return false;
    out = b;
    return true;
  }
  if (c == 'n') {
    if (!read_null()) return false;
    out = nullptr;
    return true;
  }
  return fail_peek("expected value");
}

// Neither skips leading whitespace nor looks at what follows the value; both are left to the
// caller.
bool TextReader::read_tree(Value& out) {
  if (!expect_value()) return false;
  return read_tree_at(out);
}

// Returns false on every path. A scalar is read first so that it can be quoted, which lets a
// syntax error inside it win and puts the position behind it: `"ab"` at the start of a text
// reports column 4. A container is refused at its bracket, at column 1.
bool TextReader::invalid_type(std::string_view expected) {
  if (!expect_value()) return false;
  char c = text_[pos_];
  std::string found;
  if (c == '"') {
    std::string s;
    if (!read_string(s)) return false;
    found = describe_found_string(s);
  } else if (c == '-' || is_digit(c)) {
    Number n;
    if (!read_number(n)) return false;
    switch (n.kind) {
      case Number::Kind::Unsigned: found = "integer `" + std::to_string(n.u) + "`"; break;
      case Number::Kind::Signed: found = "integer `" + std::to_string(n.i) + "`"; break;
      case Number::Kind::Float: found = describe_found_float(n.f); break;
    }
  } else if (c == 't' || c == 'f') {
    bool b = false;
    if (!read_bool(b)) return false;
    found = b ? "boolean `true`" : "boolean `false`";
  } else if (c == 'n') {
    if (!read_null()) return false;
    found = "null";
  } else if (c == '[') {
    return fail_peek("invalid type: sequence, expected " + std::string(expected));
  } else if (c == '{') {
    return fail_peek("invalid type: map, expected " + std::string(expected));
  } else {
    return fail_peek("expected value");
  }
  return fail("invalid type: " + found + ", expected " + std::string(expected));
}

}  // namespace tolv::records
