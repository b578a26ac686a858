#pragma once
// Appends JSON straight into one growing byte buffer, compact or pretty (two-space indent, line feeds, ": "
// between key and value, no final line feed). No value tree is built on the way.
#include <cstdint>
#include <string>
#include <string_view>

#include "records/json_value.hpp"

namespace tolv::records {

enum class Style { Compact, Pretty };

class JsonWriter {
 public:
  // One open object or array; `first` tells whether a member was written yet.
  struct Scope {
    bool first = true;
  };

  explicit JsonWriter(std::string& out, Style style = Style::Compact) : out_(out), pretty_(style == Style::Pretty) {}

  Scope begin_object() { out_.push_back('{'); ++level_; return {}; }
  void key(Scope& scope, std::string_view name);
  void end_object(Scope const& scope) { close(scope, '}'); }

  Scope begin_array() { out_.push_back('['); ++level_; return {}; }
  void element(Scope& scope);
  void end_array(Scope const& scope) { close(scope, ']'); }

  void null() { out_.append("null"); }
  void boolean(bool v) { out_.append(v ? "true" : "false"); }
  void unsigned_number(uint64_t v);
  void signed_number(int64_t v);
  void string(std::string_view text);  // escaped; invalid UTF-8 bytes become U+FFFD
  void value(Value const& v);          // any JSON value, in the writer's style

  std::string& out() { return out_; }

 private:
  void separator(Scope& scope);
  void close(Scope const& scope, char bracket);
  void newline_indent();

  std::string& out_;
  bool pretty_;
  int level_ = 0;
};

}  // namespace tolv::records
