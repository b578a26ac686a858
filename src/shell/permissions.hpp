#pragma once
// Which of the shell's own commands ("plugin:<module>|<command>") a page may call, and which URLs the opener
// opens. The application's commands are not in this table: every page of ours may call them.
#include <optional>
#include <string>
#include <string_view>

namespace tolv::shell {

enum class ShellCommand {
  event_listen,
  event_unlisten,
  event_emit,
  event_emit_to,
  window_set_title,
  window_set_theme,
  window_set_background_color,
  window_close,
  window_destroy,
  window_start_dragging,
  window_get_all_windows,
  window_scale_factor,
  window_set_focus,
  window_set_position,
  window_set_size,
  window_set_size_constraints,
  window_set_title_bar_style,
  dialog_message,
  opener_open_url,
};

inline bool is_shell_command_name(std::string_view name) { return name.starts_with("plugin:"); }

// The granted command, or none when the name is not granted.
std::optional<ShellCommand> granted_shell_command(std::string_view name);
// "Command <name> not allowed by ACL".
std::string acl_refusal_text(std::string_view name);

// True for URLs matching "mailto:*", "tel:*", "http://*" or "https://*".
bool opener_url_allowed(std::string_view url);
// "Not allowed to open url <url>".
std::string opener_refusal_text(std::string_view url);

}  // namespace tolv::shell
