/*
 * Builds the argument object that ArgReader reads from, either from JSON text or as a mark for raw
 * bytes.
 */
#include "app_entry/command_args.hpp"

namespace tolv::app_entry {

CommandArgs CommandArgs::parse(std::string_view json_text) {
  CommandArgs args;
  auto value = records::parse_json_text(json_text);
  if (value && value->is_object()) args.value_ = std::move(*value);
  return args;
}

CommandArgs CommandArgs::bytes_payload() {
  CommandArgs args;
  args.bytes_ = true;
  return args;
}

}  // namespace tolv::app_entry
