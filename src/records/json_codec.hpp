#pragma once
// How each kind of value is read and written, and the declarative description of a record: its type name and its
// fields in declared order, with key, further accepted key, presence and member. One engine (json_codec.cpp)
// reads every record from a value tree (object or array form) or from text and writes it compact or pretty.
//
// Describing a record (any area may describe its own):
//   header:  TOLV_RECORD(MyRecord);
//   .cpp:    TOLV_DESCRIBE(MyRecord, field<&MyRecord::path>("path"),
//                                     field<&MyRecord::count>("count", Presence::Defaulted));
// Describing an enum of plain variants (variants in declared order, values 0..N-1):
//   TOLV_ENUM(MyEnum, "first", "second");
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/json_text_reader.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"

namespace tolv::records {

enum class Presence : uint8_t {
  Required,             // absent: "missing field"; an array must hold its element
  Optional,             // absent or null: none; an array must still hold its element (null for none)
  OptionalDefaultNone,  // as Optional, and an array may end before it
  Defaulted,            // absent: the value of a default-constructed record; an array may end before it
  OmitWhenNone,         // as Optional, but the writer leaves the key out when none
};

struct FieldDesc {
  std::string_view key;    // the key written, and the name in error texts
  std::string_view alias;  // a further accepted key, or empty
  Presence presence = Presence::Required;
  bool (*read_value)(void* record, Value const& value, std::string& error) = nullptr;
  bool (*read_text)(void* record, TextReader& reader) = nullptr;
  void (*write)(void const* record, JsonWriter& writer) = nullptr;
  bool (*is_none)(void const* record) = nullptr;
};

struct RecordDesc {
  std::string_view name;  // shown as "struct <name>"
  std::span<FieldDesc const> fields;
};

// Specialised by TOLV_RECORD / TOLV_ENUM.
template <class T>
struct RecordTraits {
  static constexpr bool is_record = false;
};
template <class T>
struct EnumTraits {
  static constexpr bool is_enum = false;
};

// The engine, shared by every record.
bool read_record_value(RecordDesc const& desc, void* record, Value const& value, std::string& error);
bool read_record_text(RecordDesc const& desc, void* record, TextReader& reader);
void write_record_fields(RecordDesc const& desc, void const* record, JsonWriter& writer);

// "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
std::string variant_list(std::span<std::string_view const> names);
bool read_enum_value(std::span<std::string_view const> names, Value const& value, size_t& index, std::string& error);
bool read_enum_text(std::span<std::string_view const> names, TextReader& reader, size_t& index);

// Plain kinds from a value tree; `error` gets the bare failure text.
bool read_string_value(Value const& value, std::string& out, std::string& error);
bool read_bool_value(Value const& value, bool& out, std::string& error);
bool read_u8_value(Value const& value, uint8_t& out, std::string& error);
bool read_u64_value(Value const& value, uint64_t& out, std::string& error);
bool read_i64_value(Value const& value, int64_t& out, std::string& error);
// The same from text, at a value start.
bool read_string_text(TextReader& reader, std::string& out);
bool read_bool_text(TextReader& reader, bool& out);
bool read_u8_text(TextReader& reader, uint8_t& out);
bool read_u64_text(TextReader& reader, uint64_t& out);
bool read_i64_text(TextReader& reader, int64_t& out);

template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static bool read_value(Value const& v, std::string& out, std::string& e) { return read_string_value(v, out, e); }
  static bool read_text(TextReader& r, std::string& out) { return read_string_text(r, out); }
  static void write(JsonWriter& w, std::string const& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  static bool read_value(Value const& v, bool& out, std::string& e) { return read_bool_value(v, out, e); }
  static bool read_text(TextReader& r, bool& out) { return read_bool_text(r, out); }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<uint8_t> {
  static bool read_value(Value const& v, uint8_t& out, std::string& e) { return read_u8_value(v, out, e); }
  static bool read_text(TextReader& r, uint8_t& out) { return read_u8_text(r, out); }
  static void write(JsonWriter& w, uint8_t v) { w.unsigned_number(v); }
};

template <>
struct Codec<uint64_t> {
  static bool read_value(Value const& v, uint64_t& out, std::string& e) { return read_u64_value(v, out, e); }
  static bool read_text(TextReader& r, uint64_t& out) { return read_u64_text(r, out); }
  static void write(JsonWriter& w, uint64_t v) { w.unsigned_number(v); }
};

template <>
struct Codec<int64_t> {
  static bool read_value(Value const& v, int64_t& out, std::string& e) { return read_i64_value(v, out, e); }
  static bool read_text(TextReader& r, int64_t& out) { return read_i64_text(r, out); }
  static void write(JsonWriter& w, int64_t v) { w.signed_number(v); }
};

// Any JSON value, held unchanged.
template <>
struct Codec<Value> {
  static bool read_value(Value const& v, Value& out, std::string&) {
    out = v;
    return true;
  }
  static bool read_text(TextReader& r, Value& out) { return r.read_tree(out); }
  static void write(JsonWriter& w, Value const& v) { w.value(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read_value(Value const& v, std::optional<T>& out, std::string& e) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T inner{};
    if (!Codec<T>::read_value(v, inner, e)) return false;
    out = std::move(inner);
    return true;
  }
  static bool read_text(TextReader& r, std::optional<T>& out) {
    if (!r.expect_value()) return false;
    if (r.peek() == 'n') {
      out.reset();
      return r.read_null();
    }
    T inner{};
    if (!Codec<T>::read_text(r, inner)) return false;
    out = std::move(inner);
    return true;
  }
  static void write(JsonWriter& w, std::optional<T> const& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read_value(Value const& v, std::vector<T>& out, std::string& e) {
    if (!v.is_array()) {
      e = "invalid type: " + describe_found(v) + ", expected a sequence";
      return false;
    }
    out.clear();
    out.reserve(v.size());
    for (auto const& item : v) {
      T element{};
      if (!Codec<T>::read_value(item, element, e)) return false;
      out.push_back(std::move(element));
    }
    return true;
  }
  static bool read_text(TextReader& r, std::vector<T>& out) {
    if (!r.expect_value()) return false;
    if (r.peek() != '[') return r.invalid_type("a sequence");
    if (!r.enter()) return false;
    out.clear();
    TextReader::Cursor cursor;
    for (;;) {
      bool done = false;
      if (!r.next_element(cursor, done)) return false;
      if (done) break;
      T element{};
      if (!Codec<T>::read_text(r, element)) return false;
      out.push_back(std::move(element));
    }
    r.leave();
    return true;
  }
  static void write(JsonWriter& w, std::vector<T> const& v) {
    auto scope = w.begin_array();
    for (auto const& item : v) {
      w.element(scope);
      Codec<T>::write(w, item);
    }
    w.end_array(scope);
  }
};

template <class T>
  requires EnumTraits<T>::is_enum
struct Codec<T> {
  static bool read_value(Value const& v, T& out, std::string& e) {
    size_t index = 0;
    if (!read_enum_value(EnumTraits<T>::names, v, index, e)) return false;
    out = static_cast<T>(index);
    return true;
  }
  static bool read_text(TextReader& r, T& out) {
    size_t index = 0;
    if (!read_enum_text(EnumTraits<T>::names, r, index)) return false;
    out = static_cast<T>(index);
    return true;
  }
  static void write(JsonWriter& w, T v) { w.string(EnumTraits<T>::names[static_cast<size_t>(v)]); }
};

template <class T>
  requires RecordTraits<T>::is_record
struct Codec<T> {
  static bool read_value(Value const& v, T& out, std::string& e) {
    return read_record_value(RecordTraits<T>::desc(), &out, v, e);
  }
  static bool read_text(TextReader& r, T& out) { return read_record_text(RecordTraits<T>::desc(), &out, r); }
  static void write(JsonWriter& w, T const& v) { write_record_fields(RecordTraits<T>::desc(), &v, w); }
};

namespace detail {
template <class M>
struct MemberOf;
template <class R, class M>
struct MemberOf<M R::*> {
  using record = R;
  using member = M;
};
constexpr std::string_view unqualified(std::string_view name) {
  auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
}  // namespace detail

// One field of a record, bound to its member.
template <auto Member>
constexpr FieldDesc field(std::string_view key, Presence presence = Presence::Required, std::string_view alias = {}) {
  using R = typename detail::MemberOf<decltype(Member)>::record;
  using M = typename detail::MemberOf<decltype(Member)>::member;
  FieldDesc f;
  f.key = key;
  f.alias = alias;
  f.presence = presence;
  f.read_value = [](void* r, Value const& v, std::string& e) {
    return Codec<M>::read_value(v, static_cast<R*>(r)->*Member, e);
  };
  f.read_text = [](void* r, TextReader& t) { return Codec<M>::read_text(t, static_cast<R*>(r)->*Member); };
  f.write = [](void const* r, JsonWriter& w) { Codec<M>::write(w, static_cast<R const*>(r)->*Member); };
  f.is_none = [](void const* r) {
    if constexpr (detail::is_optional<M>) {
      return !(static_cast<R const*>(r)->*Member).has_value();
    } else {
      (void)r;
      return false;
    }
  };
  return f;
}

}  // namespace tolv::records

// Declares that a record has a description (give it with TOLV_DESCRIBE in one .cpp). Use at global scope.
#define TOLV_RECORD(Type)                                 \
  template <>                                             \
  struct tolv::records::RecordTraits<Type> {              \
    static constexpr bool is_record = true;               \
    static ::tolv::records::RecordDesc const& desc();     \
  }

#define TOLV_DESCRIBE(Type, ...)                                                          \
  ::tolv::records::RecordDesc const& tolv::records::RecordTraits<Type>::desc() {          \
    using namespace ::tolv::records;                                                      \
    static constexpr FieldDesc fields[] = {__VA_ARGS__};                                  \
    static constexpr RecordDesc d{::tolv::records::detail::unqualified(#Type), fields};   \
    return d;                                                                             \
  }

// Names an enum's variant texts in declared order. Use at global scope.
#define TOLV_ENUM(Type, ...)                                        \
  template <>                                                       \
  struct tolv::records::EnumTraits<Type> {                          \
    static constexpr bool is_enum = true;                           \
    static constexpr std::string_view names[] = {__VA_ARGS__};      \
  }
