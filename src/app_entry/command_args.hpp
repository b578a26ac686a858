#pragma once
// Reading one command's arguments out of its JSON object, with the page-visible failure texts.
// Every failure is already the whole answer text: "invalid args `<key>` for command `<command>`: <detail>".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/expected.hpp"

namespace tolv::app_entry {

// The argument object, parsed once per invocation. A text that is not a JSON object (or does not parse, or nests
// deeper than 127 arrays and objects) holds no keys, so every required argument then reads as missing.
class CommandArgs {
 public:
  static CommandArgs parse(std::string_view json_text);
  // The invocation carried raw bytes instead of an argument object.
  static CommandArgs bytes_payload();
  static CommandArgs from_value(nlohmann::json value);

  bool is_bytes() const { return bytes_; }
  // The value under `key`, or null when the key is absent or there is no object.
  nlohmann::json const* find(std::string_view key) const;

 private:
  nlohmann::json value_;
  bool bytes_ = false;
};

template <class T>
using ArgResult = Expected<T, std::string>;

// "invalid args `<key>` for command `<command>`: <detail>"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);

// How a reader names a JSON value it did not expect: "null", "boolean `true`", "integer `-7`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(nlohmann::json const& value);
// Positional decimal form of the shortest round-trip digits, with ".0" for whole numbers.
std::string format_float(double value);

// The readers of one command's inputs. `command` names the row in the texts.
class ArgReader {
 public:
  ArgReader(CommandArgs const& args, std::string_view command) : args_(args), command_(command) {}

  ArgResult<std::string> text(std::string_view key) const;
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  ArgResult<bool> boolean(std::string_view key) const;
  ArgResult<uint64_t> u64(std::string_view key) const;
  ArgResult<std::optional<int64_t>> optional_i64(std::string_view key) const;
  ArgResult<std::vector<std::string>> text_list(std::string_view key) const;
  // A record argument: present and a JSON object or array (its fields are read by the record's own reader, whose
  // failure goes through `record_error`). `record_name` names it in the texts ("struct SaveRequest").
  ArgResult<nlohmann::json const*> record(std::string_view key, std::string_view record_name) const;
  std::string record_error(std::string_view key, std::string_view reader_text) const {
    return invalid_args(key, command_, reader_text);
  }

 private:
  // The value of a required key, or the missing-key / bytes-payload failure.
  ArgResult<nlohmann::json const*> required(std::string_view key) const;
  // The value of an optional key; null (or absent) is none.
  ArgResult<nlohmann::json const*> optional(std::string_view key) const;

  CommandArgs const& args_;
  std::string_view command_;
};

}  // namespace tolv::app_entry
