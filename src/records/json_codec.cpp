/*
 * Reads and writes records, enums and plain values by walking descriptor tables, so the record
 * loops need no knowledge of concrete types. Input comes along two parallel paths, a parsed value
 * tree or a TextReader, which share the field lookup, variant matching and integer range checks
 * and so accept the same names and ranges. A field's function pointer leads to its Codec, which
 * calls back into these functions for nested records. Tree readers report failure as false plus
 * `error`; text readers return false and leave the failure in the reader. A record that fails
 * partway keeps the fields already read.
 */
#include "records/json_codec.hpp"

#include <limits>

namespace tolv::records {

namespace {

// OmitWhenNone is not accepted here: the object writer may drop its key, but an array must still
// hold null in its place.
bool may_end_early(Presence p) { return p == Presence::OptionalDefaultNone || p == Presence::Defaulted; }

// Counts all described fields, including those an array may leave out, so the number shown can be
// larger than the shortest accepted length.
std::string fields_text(RecordDesc const& desc) {
  size_t n = desc.fields.size();
  return "struct " + std::string(desc.name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// Key and alias give the same index, which lets the callers track both with one bit. An empty
// alias must be skipped, or the JSON key "" would match the first field that has no alias.
int find_field(RecordDesc const& desc, std::string_view key) {
  for (size_t i = 0; i < desc.fields.size(); ++i) {
    auto const& f = desc.fields[i];
    if (f.key == key || (!f.alias.empty() && f.alias == key)) return static_cast<int>(i);
  }
  return -1;
}

// Bit i of `seen` stands for field i. Only the first absent Required field in declared order is
// named: with two required fields and seen = 1, the second is reported. An empty result means
// nothing is missing.
std::string missing_text(RecordDesc const& desc, uint64_t seen) {
  for (size_t i = 0; i < desc.fields.size(); ++i) {
    if ((seen >> i) & 1) continue;
    if (desc.fields[i].presence == Presence::Required) return "missing field `" + std::string(desc.fields[i].key) + "`";
  }
  return {};
}

}  // namespace

bool read_record_value(RecordDesc const& desc, void* record, Value const& value, std::string& error) {
  if (value.is_object()) {
    // One bit per field, so a description can have at most 64 fields.
    uint64_t seen = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
      int index = find_field(desc, it.key());
      if (index < 0) continue;
      auto const& f = desc.fields[static_cast<size_t>(index)];
      // A field given under both its key and its alias ends up here, and the error names the key
      // whichever spelling came second.
      if ((seen >> index) & 1) {
        error = "duplicate field `" + std::string(f.key) + "`";
        return false;
      }
      seen |= uint64_t{1} << index;
      if (!f.read_value(record, it.value(), error)) return false;
    }
    // Absent fields that are not required keep what the record held on entry, so the caller passes
    // a default-constructed one. On success this also empties `error`.
    error = missing_text(desc, seen);
    return error.empty();
  }
  if (value.is_array()) {
    size_t n = value.size();
    for (size_t i = 0; i < desc.fields.size(); ++i) {
      auto const& f = desc.fields[i];
      if (i >= n) {
        // Continues rather than stops, because a later field may still need its element. With
        // Required, Optional and Defaulted fields, an array of 2 is accepted, while an array of 1
        // fails at the second field with "invalid length 1".
        if (may_end_early(f.presence)) continue;
        error = "invalid length " + std::to_string(n) + ", expected " + fields_text(desc);
        return false;
      }
      if (!f.read_value(record, value[i], error)) return false;
    }
    // Checked after the elements, so a wrong element type is reported before a surplus length.
    if (n > desc.fields.size()) {
      error = "invalid length " + std::to_string(n) + ", expected fewer elements in array";
      return false;
    }
    return true;
  }
  error = "invalid type: " + describe_found(value) + ", expected struct " + std::string(desc.name);
  return false;
}

// Same rules as read_record_value, but fields are filled while the text is consumed. Each
// successful path pairs enter with leave; a failure returns straight away and the caller gives up
// the read.
bool read_record_text(RecordDesc const& desc, void* record, TextReader& r) {
  if (!r.expect_value()) return false;
  char c = r.peek();
  if (c == '{') {
    if (!r.enter()) return false;
    uint64_t seen = 0;
    TextReader::Cursor cursor;
    std::string key;
    for (;;) {
      bool done = false;
      if (!r.next_key(cursor, key, done)) return false;
      if (done) break;
      int index = find_field(desc, key);
      if (index < 0) {
        // The value of an unknown key must still be consumed, otherwise the next next_key call
        // would start at that value.
        if (!r.skip_value()) return false;
        continue;
      }
      auto const& f = desc.fields[static_cast<size_t>(index)];
      if ((seen >> index) & 1) return r.fail("duplicate field `" + std::string(f.key) + "`");
      seen |= uint64_t{1} << index;
      if (!f.read_text(record, r)) return false;
    }
    r.leave();
    std::string missing = missing_text(desc, seen);
    return missing.empty() ? true : r.fail(std::move(missing));
  }
  if (c == '[') {
    if (!r.enter()) return false;
    TextReader::Cursor cursor;
    for (size_t i = 0; i < desc.fields.size(); ++i) {
      bool done = false;
      if (!r.next_element(cursor, done)) return false;
      if (done) {
        // The array ended before field i, so i elements were read, and each field from i on must
        // allow an early end.
        for (size_t k = i; k < desc.fields.size(); ++k) {
          if (!may_end_early(desc.fields[k].presence))
            return r.fail("invalid length " + std::to_string(i) + ", expected " + fields_text(desc));
        }
        r.leave();
        return true;
      }
      if (!desc.fields[i].read_text(record, r)) return false;
    }
    // With no fields the loop above never looks for the closing bracket, so one next_element call
    // has to find it. Otherwise the last element has just been read and only the bracket may
    // follow.
    if (desc.fields.empty()) {
      bool done = false;
      if (!r.next_element(cursor, done)) return false;
      if (!done) return r.fail_peek("trailing characters");
    } else if (!r.close_array_after_last()) {
      return false;
    }
    r.leave();
    return true;
  }
  return r.invalid_type("struct " + std::string(desc.name));
}

void write_record_fields(RecordDesc const& desc, void const* record, JsonWriter& w) {
  auto scope = w.begin_object();
  for (auto const& f : desc.fields) {
    // Only OmitWhenNone drops the key; an empty optional with another presence is written as null.
    // For a member that is not a std::optional, is_none is false and the key is written.
    if (f.presence == Presence::OmitWhenNone && f.is_none(record)) continue;
    w.key(scope, f.key);
    f.write(record, w);
  }
  w.end_object(scope);
}

std::string variant_list(std::span<std::string_view const> names) {
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out.append(", ");
    out.append(quoted(names[i]));
  }
  return out;
}

// Exact, case-sensitive comparison. The position found is what the enum Codec casts to the enum
// value, and `index` is set only on a match.
static bool match_variant(std::span<std::string_view const> names, std::string_view text, size_t& index,
                          std::string& error) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) {
      index = i;
      return true;
    }
  }
  error = "unknown variant `" + std::string(text) + "`, expected " + variant_list(names);
  return false;
}

// A variant may be a plain string or an object with that one key and null: both "markdown" and
// {"markdown": null} are accepted, while {"markdown": 5} fails with "expected unit".
bool read_enum_value(std::span<std::string_view const> names, Value const& value, size_t& index, std::string& error) {
  if (value.is_string()) return match_variant(names, value.get_ref<std::string const&>(), index, error);
  if (value.is_object()) {
    // Also turns away the empty object, so begin() below refers to a real entry.
    if (value.size() != 1) {
      error = "invalid value: map, expected map with a single key";
      return false;
    }
    auto it = value.begin();
    if (!match_variant(names, it.key(), index, error)) return false;
    if (!it.value().is_null()) {
      error = "invalid type: " + describe_found(it.value()) + ", expected unit";
      return false;
    }
    return true;
  }
  error = "invalid type: " + describe_found(value) + ", expected string or map";
  return false;
}

bool read_enum_text(std::span<std::string_view const> names, TextReader& r, size_t& index) {
  if (!r.expect_value()) return false;
  std::string error;
  if (r.peek() == '"') {
    std::string text;
    if (!r.read_string(text)) return false;
    return match_variant(names, text, index, error) ? true : r.fail(error);
  }
  if (r.peek() == '{') {
    if (!r.enter()) return false;
    TextReader::Cursor cursor;
    std::string key;
    bool done = false;
    if (!r.next_key(cursor, key, done)) return false;
    if (done) return r.fail("invalid value: map, expected map with a single key");
    if (!match_variant(names, key, index, error)) return r.fail(error);
    if (r.peek() != 'n') return r.invalid_type("unit");
    if (!r.read_null()) return false;
    // The second call must find the closing brace. It may overwrite `key`, which no longer matters
    // because `index` is already chosen.
    if (!r.next_key(cursor, key, done)) return false;
    if (!done) return r.fail("invalid value: map, expected map with a single key");
    r.leave();
    return true;
  }
  return r.invalid_type("string or map");
}

// Integers: the value as sign and magnitude, then the range of the target type.
namespace {

enum class IntType { U8, U64, I64 };

std::string_view int_name(IntType t) {
  switch (t) {
    case IntType::U8: return "u8";
    case IntType::U64: return "u64";
    case IntType::I64: return "i64";
  }
  return "";
}

// Sets both outputs on success and neither on failure; the caller uses the one that matches its
// type. For example, 300 as U8 gives "invalid value: integer `300`, expected u8".
bool fit_integer(bool negative, uint64_t magnitude, IntType t, int64_t& out_signed, uint64_t& out_unsigned,
                 std::string& error) {
  bool ok = false;
  switch (t) {
    case IntType::U8: ok = !negative && magnitude <= 255; break;
    case IntType::U64: ok = !negative; break;
    case IntType::I64:
      // The shift binds tighter than the comparison, so a negative magnitude may reach 2^63, that
      // of INT64_MIN, one more than the positive limit.
      ok = negative ? magnitude <= uint64_t{1} << 63 : magnitude <= static_cast<uint64_t>(INT64_MAX);
      break;
  }
  if (!ok) {
    error = "invalid value: integer `" + std::string(negative ? "-" : "") + std::to_string(magnitude) +
            "`, expected " + std::string(int_name(t));
    return false;
  }
  out_unsigned = magnitude;
  // Negating in unsigned arithmetic avoids signed overflow: magnitude 5 becomes 2^64 - 5, which
  // converts to -5, and 2^63 converts to INT64_MIN.
  out_signed = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool integer_from_value(Value const& v, IntType t, int64_t& s, uint64_t& u, std::string& error) {
  // Tested first so that values above INT64_MAX keep their full range instead of passing through
  // int64_t.
  if (v.is_number_unsigned()) return fit_integer(false, v.get<uint64_t>(), t, s, u, error);
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    // Written as 0 - x on the unsigned value because -i would overflow for INT64_MIN.
    uint64_t magnitude = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
    return fit_integer(i < 0, magnitude, t, s, u, error);
  }
  error = "invalid type: " + describe_found(v) + ", expected " + std::string(int_name(t));
  return false;
}

bool integer_from_text(TextReader& r, IntType t, int64_t& s, uint64_t& u) {
  if (!r.expect_value()) return false;
  char c = r.peek();
  // The first character decides between a type error and number parsing, so a string or an object
  // is reported as the wrong type, not as a malformed number.
  if (c != '-' && (c < '0' || c > '9')) return r.invalid_type(int_name(t));
  TextReader::Number n;
  if (!r.read_number(n)) return false;
  std::string error;
  bool ok = true;
  switch (n.kind) {
    case TextReader::Number::Kind::Unsigned: ok = fit_integer(false, n.u, t, s, u, error); break;
    case TextReader::Number::Kind::Signed:
      // This kind is passed on as negative: n.i = -5 converts to 2^64 - 5, and 0 minus that gives
      // magnitude 5.
      ok = fit_integer(true, 0 - static_cast<uint64_t>(n.i), t, s, u, error);
      break;
    // A float is refused as a wrong type, not rounded or truncated, whatever its value.
    case TextReader::Number::Kind::Float:
      error = "invalid type: " + describe_found_float(n.f) + ", expected " + std::string(int_name(t));
      ok = false;
      break;
  }
  return ok ? true : r.fail(error);
}

}  // namespace

// No conversion takes place: a number or null is an error, and `out` stays as it was.
bool read_string_value(Value const& value, std::string& out, std::string& error) {
  if (!value.is_string()) {
    error = "invalid type: " + describe_found(value) + ", expected a string";
    return false;
  }
  out = value.get_ref<std::string const&>();
  return true;
}

bool read_bool_value(Value const& value, bool& out, std::string& error) {
  if (!value.is_boolean()) {
    error = "invalid type: " + describe_found(value) + ", expected a boolean";
    return false;
  }
  out = value.get<bool>();
  return true;
}

bool read_u8_value(Value const& value, uint8_t& out, std::string& error) {
  int64_t s = 0;
  uint64_t u = 0;
  if (!integer_from_value(value, IntType::U8, s, u, error)) return false;
  // The range check has limited u to 255, so the cast loses nothing.
  out = static_cast<uint8_t>(u);
  return true;
}

// `out` is passed straight through as the unsigned result, so it changes only when the range check
// passes; the signed half is discarded.
bool read_u64_value(Value const& value, uint64_t& out, std::string& error) {
  int64_t s = 0;
  return integer_from_value(value, IntType::U64, s, out, error);
}

bool read_i64_value(Value const& value, int64_t& out, std::string& error) {
  uint64_t u = 0;
  return integer_from_value(value, IntType::I64, out, u, error);
}

bool read_string_text(TextReader& r, std::string& out) {
  if (!r.expect_value()) return false;
  if (r.peek() != '"') return r.invalid_type("a string");
  return r.read_string(out);
}

bool read_bool_text(TextReader& r, bool& out) {
  if (!r.expect_value()) return false;
  // The first letter only selects the type error; the rest of the word is left to read_bool.
  if (r.peek() != 't' && r.peek() != 'f') return r.invalid_type("a boolean");
  return r.read_bool(out);
}

bool read_u8_text(TextReader& r, uint8_t& out) {
  int64_t s = 0;
  uint64_t u = 0;
  if (!integer_from_text(r, IntType::U8, s, u)) return false;
  out = static_cast<uint8_t>(u);
  return true;
}

bool read_u64_text(TextReader& r, uint64_t& out) {
  int64_t s = 0;
  return integer_from_text(r, IntType::U64, s, out);
}

// Mirror of read_u64_text: the signed half goes to `out` and the unsigned one is dropped.
bool read_i64_text(TextReader& r, int64_t& out) {
  uint64_t u = 0;
  return integer_from_text(r, IntType::I64, out, u);
}

}  // namespace tolv::records
