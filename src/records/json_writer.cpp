/*
 * Streams JSON into the caller's string, with commas and indentation driven by the Scope that each
 * begin call returns. That Scope must go to every key() or element() of its container and to the
 * matching end call, because its flag decides on commas and line breaks, while level_ follows the
 * nesting. value() walks a tree through these same calls.
 */
#include "records/json_writer.hpp"

#include <charconv>

#include "support/text.hpp"

namespace tolv::records {

void JsonWriter::newline_indent() {
  out_.push_back('\n');
  out_.append(static_cast<size_t>(level_) * 2, ' ');
}

void JsonWriter::separator(Scope& scope) {
  if (!scope.first) out_.push_back(',');
  scope.first = false;
  if (pretty_) newline_indent();
}

void JsonWriter::key(Scope& scope, std::string_view name) {
  separator(scope);
  string(name);
  if (pretty_) {
    out_.append(": ");
  } else {
    out_.push_back(':');
  }
}

void JsonWriter::element(Scope& scope) { separator(scope); }

// The level drops first so that the bracket lines up with the line that opened it; an empty
// container stays on one line as `[]`.
void JsonWriter::close(Scope const& scope, char bracket) {
  --level_;
  if (pretty_ && !scope.first) newline_indent();
  out_.push_back(bracket);
}

void JsonWriter::unsigned_number(uint64_t v) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out_.append(buf, end);
}

void JsonWriter::signed_number(int64_t v) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out_.append(buf, end);
}

void JsonWriter::string(std::string_view text) { text::append_json_quoted(out_, text); }

void JsonWriter::value(Value const& v) {
  switch (v.type()) {
    case Value::value_t::null: null(); break;
    case Value::value_t::boolean: boolean(v.get<bool>()); break;
    case Value::value_t::number_unsigned: unsigned_number(v.get<uint64_t>()); break;
    case Value::value_t::number_integer: signed_number(v.get<int64_t>()); break;
    // The library's own output is used for floats, which writes NaN and infinities as null.
    case Value::value_t::number_float: out_.append(v.dump()); break;
    case Value::value_t::string: string(v.get_ref<std::string const&>()); break;
    case Value::value_t::array: {
      auto scope = begin_array();
      for (auto const& item : v) {
        element(scope);
        value(item);
      }
      end_array(scope);
      break;
    }
    case Value::value_t::object: {
      auto scope = begin_object();
      for (auto const& [k, item] : v.items()) {
        key(scope, k);
        value(item);
      }
      end_object(scope);
      break;
    }
    // Neither kind has a JSON form.
    case Value::value_t::binary:
    case Value::value_t::discarded: null(); break;
  }
}

}  // namespace tolv::records
