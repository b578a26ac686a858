#pragma once
// The objects of a PDF file with a plain cross-reference table, as the engine's printer writes it: read, looked
// up, changed one stream at a time and written again with a new table. Anything else (cross-reference streams,
// object streams, incremental updates) is not read: the reader answers nothing and the file stays as it is.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolv::app_entry::pdf {

struct DictEntry;

struct Value {
  enum class Kind { Null, Boolean, Number, Name, String, Array, Dict, Ref, Keyword };
  Kind kind = Kind::Null;
  std::string raw;    // the token as written (names with their "/", strings with their delimiters)
  std::string bytes;  // a string's bytes; a name without "/"; a keyword's text
  std::vector<Value> items;                             // an array's items
  std::vector<DictEntry> entries;  // a dictionary's entries
  int ref = 0;                                          // the object a reference names

  Value const* get(std::string_view key) const;
  bool is_name(std::string_view name) const { return kind == Kind::Name && bytes == name; }
  std::optional<long long> integer() const;
  void set(std::string const& key, Value value);  // replaces an entry or adds it
};

// A named struct, not a pair: a pair of a type still being defined is refused by clang over libstdc++.
struct DictEntry {
  std::string key;  // without "/"
  Value value;
};

Value number_value(long long n);
std::string write_value(Value const& value);

// Reads values and keywords one after another, as in a dictionary or a content stream.
class Lexer {
 public:
  explicit Lexer(std::string_view text, std::size_t pos = 0) : text_(text), pos_(pos) {}
  // The next value, or a keyword; nothing at the end or at what cannot be read. References ("n g R") are read
  // as one value.
  std::optional<Value> next();
  std::size_t pos() const { return pos_; }
  bool failed() const { return failed_; }

 private:
  std::optional<Value> token();
  void skip_space();
  std::string_view text_;
  std::size_t pos_;
  bool failed_ = false;
};

struct Object {
  Value value;
  bool has_stream = false;
  std::string stream;  // the stream's bytes, still encoded
  std::string_view original;  // the object's text as read, written again when unchanged
  bool changed = false;
};

class File {
 public:
  static std::optional<File> read(std::string_view bytes);
  Object* find(int number);
  Object const* find(int number) const;
  // A reference followed to what it names (once), or the value itself.
  Value const* resolve(Value const* value) const;
  std::map<int, Object>& objects() { return objects_; }
  std::map<int, Object> const& objects() const { return objects_; }
  std::string write() const;

 private:
  std::string_view bytes_;
  std::string header_;
  std::map<int, Object> objects_;
  Value trailer_;
};

// A stream's decoded bytes: unfiltered or Flate only, else nothing.
std::optional<std::string> decode_stream(Object const& object);
// Sets a stream's bytes, Flate-encoded, and its /Length; other filters and parameters are dropped.
bool encode_stream(Object& object, std::string_view decoded);

}  // namespace tolv::app_entry::pdf
