#pragma once
// Reading one command's inputs out of its argument object. The readers and their texts are the records' own
// (records/json.hpp); this adds the parse-once object, the bytes-payload case and the order of the row.
// Every failure is already the whole answer text: "invalid args `<key>` for command `<command>`: <detail>".
#include <optional>
#include <string>
#include <string_view>

#include "records/json.hpp"
#include "records/record_descriptors.hpp"
#include "support/expected.hpp"

namespace tolv::app_entry {

// The argument object, parsed once per invocation (nesting limited to 127). A text that is not a JSON object, or
// does not parse, holds no keys, so every required argument then reads as missing.
class CommandArgs {
 public:
  static CommandArgs parse(std::string_view json_text);
  // The invocation carried raw bytes instead of an argument object.
  static CommandArgs bytes_payload();

  bool is_bytes() const { return bytes_; }
  records::Value const& value() const { return value_; }

 private:
  records::Value value_;
  bool bytes_ = false;
};

template <class T>
using ArgResult = Expected<T, std::string>;

// The readers of one row's named inputs; `command` names the row in the texts.
class ArgReader {
 public:
  ArgReader(CommandArgs const& args, std::string_view command) : args_(args), command_(command) {}

  // A required argument of any described kind (text, bool, u64, list of text, a record, ...).
  template <class T>
  ArgResult<T> required(std::string_view key) const {
    if (args_.is_bytes()) return unexpected(records::bytes_payload_error(command_, key));
    return records::read_argument<T>(args_.value(), command_, key);
  }
  // An optional argument: an absent key or null is none.
  template <class T>
  ArgResult<std::optional<T>> optional(std::string_view key) const {
    if (args_.is_bytes()) return unexpected(records::bytes_payload_error(command_, key));
    return records::read_optional_argument<T>(args_.value(), command_, key);
  }

 private:
  CommandArgs const& args_;
  std::string_view command_;
};

}  // namespace tolv::app_entry
