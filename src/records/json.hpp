#pragma once
// The JSON module of the host: every command argument, answer, event payload, state file and service message is
// read and written through these functions. They hold no state and run on the caller's thread.
//
// T is any described kind: std::string, bool, uint8_t, uint64_t, int64_t, Value (any JSON value),
// std::optional<X>, std::vector<X>, an enum named with TOLV_ENUM or a record described with TOLV_RECORD
// (records/record_descriptors.hpp describes every record of the system).
#include <optional>
#include <string>
#include <string_view>

#include "records/json_codec.hpp"
#include "records/json_text_reader.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"
#include "support/expected.hpp"

namespace tolv::records {

// Reads T from an already parsed value: a record from an object (by key) or an array (by position). Failures carry
// no position: "invalid type: integer `5`, expected a string", "missing field `title`", ...
template <class T>
ReadResult<T> read_value(Value const& value) {
  T out{};
  std::string error;
  if (!Codec<T>::read_value(value, out, error)) return tolv::unexpected(ReadError{std::move(error)});
  return out;
}

// Reads T from a whole text (state files, service answers): strict JSON, repeated keys refused, nesting limited
// to 127 while values are read (skipped values have no limit), only whitespace after the value. Failures carry
// the position: "duplicate field `path` at line 3 column 9".
template <class T>
ReadResult<T> read_text(std::string_view text) {
  TextReader reader(text);
  T out{};
  reader.skip_ws();
  if (reader.expect_value() && Codec<T>::read_text(reader, out)) {
    reader.skip_ws();
    if (!reader.at_end()) reader.fail_peek("trailing characters");
  }
  if (reader.failed()) return tolv::unexpected(reader.error());
  return out;
}

// Reads a record field by field from an object, for a file that failed read_text: each field that is present
// and reads keeps its value, every other field keeps the default-constructed record's value. None when the
// value is not an object.
template <class T>
  requires RecordTraits<T>::is_record
std::optional<T> read_fields_leniently(Value const& value) {
  if (!value.is_object()) return std::nullopt;
  T out{};
  std::string error;
  for (FieldDesc const& f : RecordTraits<T>::desc().fields) {
    auto it = value.find(std::string(f.key));
    if (it == value.end() && !f.alias.empty()) it = value.find(std::string(f.alias));
    if (it == value.end()) continue;
    // Read into a spare record first, so that a value that fails halfway leaves nothing of itself behind.
    T probe{};
    if (f.read_value(&probe, *it, error)) f.read_value(&out, *it, error);
  }
  return out;
}

// Parses a whole text into a value tree (command argument objects, stream events): nesting limited to 127, a
// repeated key keeps the later value.
ReadResult<Value> parse_json_text(std::string_view text);

// Writes T compactly (answers, payloads, service bodies) or pretty (state files).
template <class T>
std::string write_json(T const& value, Style style = Style::Compact) {
  std::string out;
  out.reserve(128);
  JsonWriter writer(out, style);
  Codec<T>::write(writer, value);
  return out;
}

// The names the record code uses.
template <class T>
ReadResult<T> read_record(Value const& value) {
  return read_value<T>(value);
}
template <class T>
ReadResult<T> read_record_text(std::string_view text) {
  return read_text<T>(text);
}
template <class T>
std::string write_record(T const& record, Style style = Style::Compact) {
  return write_json(record, style);
}

// Command arguments. The argument object is parsed once; each argument is looked up by its exact key.
// Failures are the whole argument error: "invalid args `<key>` for command `<command>`: <detail>".
std::string argument_error(std::string_view command, std::string_view key, std::string_view detail);
// The argument error for a call that carried raw bytes instead of an argument object.
std::string bytes_payload_error(std::string_view command, std::string_view key);
// The argument's value, or nullptr when the key is absent or the arguments are not an object.
Value const* find_argument(Value const& args, std::string_view key);

template <class T>
tolv::Expected<T, std::string> read_argument(Value const& args, std::string_view command, std::string_view key) {
  Value const* value = find_argument(args, key);
  if (!value) {
    return tolv::unexpected(argument_error(
        command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  auto result = read_value<T>(*value);
  if (!result) return tolv::unexpected(argument_error(command, key, result.error().message));
  return std::move(*result);
}

// An optional argument: an absent key or null is none.
template <class T>
tolv::Expected<std::optional<T>, std::string> read_optional_argument(Value const& args, std::string_view command,
                                                                     std::string_view key) {
  Value const* value = find_argument(args, key);
  if (!value || value->is_null()) return std::optional<T>{};
  auto result = read_value<T>(*value);
  if (!result) return tolv::unexpected(argument_error(command, key, result.error().message));
  return std::optional<T>(std::move(*result));
}

}  // namespace tolv::records
