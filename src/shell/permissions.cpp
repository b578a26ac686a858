/*
 * Decides by exact name which shell commands a page may call and by prefix which URLs may be
 * opened, and builds the matching refusal texts. The checks keep no state, and a refusal is an
 * empty or false result; producing the text is a separate call for the caller.
 */
#include "shell/permissions.hpp"

namespace tolv::shell {

std::optional<ShellCommand> granted_shell_command(std::string_view name) {
  struct Grant {
    std::string_view name;
    ShellCommand command;
  };
  // This table is the whole grant: an enumerator added without a row here stays refused.
  static constexpr Grant kGrants[] = {
      {"plugin:event|listen", ShellCommand::event_listen},
      {"plugin:event|unlisten", ShellCommand::event_unlisten},
      {"plugin:event|emit", ShellCommand::event_emit},
      {"plugin:event|emit_to", ShellCommand::event_emit_to},
      {"plugin:window|set_title", ShellCommand::window_set_title},
      {"plugin:window|set_theme", ShellCommand::window_set_theme},
      {"plugin:window|set_background_color", ShellCommand::window_set_background_color},
      {"plugin:window|close", ShellCommand::window_close},
      {"plugin:window|destroy", ShellCommand::window_destroy},
      {"plugin:window|start_dragging", ShellCommand::window_start_dragging},
      {"plugin:window|get_all_windows", ShellCommand::window_get_all_windows},
      {"plugin:window|scale_factor", ShellCommand::window_scale_factor},
      {"plugin:window|set_focus", ShellCommand::window_set_focus},
      {"plugin:window|set_position", ShellCommand::window_set_position},
      {"plugin:window|set_size", ShellCommand::window_set_size},
      {"plugin:window|set_size_constraints", ShellCommand::window_set_size_constraints},
      {"plugin:window|set_title_bar_style", ShellCommand::window_set_title_bar_style},
      {"plugin:dialog|message", ShellCommand::dialog_message},
      {"plugin:opener|open_url", ShellCommand::opener_open_url},
  };
  // Names are compared whole and with case, so "plugin:window|close" gives `window_close`, while
  // "plugin:window|Close" gives none.
  for (auto const& g : kGrants)
    if (g.name == name) return g.command;
  return std::nullopt;
}

std::string acl_refusal_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

bool opener_url_allowed(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.starts_with(prefix)) return true;
  return false;
}

std::string opener_refusal_text(std::string_view url) { return "Not allowed to open url " + std::string(url); }

}  // namespace tolv::shell
