// Page messages are outside input: the message form and every shell command's arguments must never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/bridge_protocol.hpp"
#include "shell/permissions.hpp"

// The results are thrown away: the parsers are only required to return, whatever they make of the
// input.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string_view text(reinterpret_cast<char const*>(data), size);
  auto request = tolv::shell::parse_bridge_message(text);
  // An input that is not a valid message still reaches the argument parsers as raw text, under a
  // fixed command name. Both views may point into request, which therefore has to outlive the
  // calls below.
  std::string_view args = request ? std::string_view(request->args_json) : text;
  std::string_view cmd = request ? std::string_view(request->command) : "plugin:window|set_title";
  (void)tolv::shell::granted_shell_command(cmd);
  (void)tolv::shell::parse_emit_args(cmd, args, true);
  (void)tolv::shell::parse_emit_args(cmd, args, false);
  (void)tolv::shell::parse_title_args(cmd, args);
  (void)tolv::shell::parse_theme_args(cmd, args);
  (void)tolv::shell::parse_color_args(cmd, args);
  (void)tolv::shell::parse_label_args(cmd, args);
  (void)tolv::shell::parse_position_args(cmd, args);
  (void)tolv::shell::parse_size_args(cmd, args);
  (void)tolv::shell::parse_size_constraints_args(cmd, args);
  (void)tolv::shell::parse_message_args(cmd, args);
  (void)tolv::shell::parse_open_url_args(cmd, args);
  (void)tolv::shell::opener_url_allowed(text);
  return 0;
}
