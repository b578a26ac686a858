/*
 * Turns a whole text into one value tree and builds the error texts for command arguments; a
 * lookup returns a pointer into the caller's tree, so that tree must outlive it.
 */
#include "records/json.hpp"

namespace tolv::records {

ReadResult<Value> parse_json_text(std::string_view text) {
  TextReader reader(text);
  Value out;
  reader.skip_ws();
  if (reader.read_tree(out)) {
    reader.skip_ws();
    if (!reader.at_end()) reader.fail_peek("trailing characters");
  }
  // The reader keeps its failure, so a broken value and trailing text, such as the second number
  // in `1 2`, both end here.
  if (reader.failed()) return tolv::unexpected(reader.error());
  return out;
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view detail) {
  std::string out = "invalid args `";
  out.append(key);
  out.append("` for command `");
  out.append(command);
  out.append("`: ");
  out.append(detail);
  return out;
}

std::string bytes_payload_error(std::string_view command, std::string_view key) {
  return argument_error(command, key,
                        "command " + std::string(command) + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
}

Value const* find_argument(Value const& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

}  // namespace tolv::records
