#pragma once
// The page-to-host message form and the argument forms of the shell's own commands. Pure parsing: the GTK side
// carries the results out.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_recipes.hpp"
#include "support/expected.hpp"

namespace tolv::shell {

// The bridge's own events, kept apart from the host's event names.
inline constexpr std::string_view kCloseRequestedEvent = "tolv://close-requested";
inline constexpr std::string_view kDragDropEvent = "tolv://drag-drop";

// Only pages served by our scheme may talk to the host.
bool is_own_page(std::string_view uri);
inline constexpr std::string_view kForeignPageText = "messages are accepted only from the application's own pages";

struct BridgeRequest {
  std::string command;
  std::string args_json;  // always an object
};

// A page message larger than this is refused unread; documents and images a page sends stay far below it.
inline constexpr size_t kMaxBridgeMessageBytes = size_t{256} << 20;

// The page sends {"cmd": text, "args": object (optional)} as JSON text. The arguments nest at most as deep as any
// argument object (127 open arrays and objects, "recursion limit exceeded" otherwise).
Expected<BridgeRequest, std::string> parse_bridge_message(std::string_view text,
                                                          size_t max_bytes = kMaxBridgeMessageBytes);

// Reply envelopes handed back to the page: {"ok":true,"value":V} and {"ok":false,"error":"text"}.
std::string reply_ok(std::string_view value_json);
std::string reply_error(std::string_view text);
// What the page's dispatch function receives: {"event":E,"payload":P}.
std::string event_message(std::string_view event, std::string_view payload_json);

// "invalid args `<key>` for command `<command>`: <detail>"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

struct EmitArgs {
  std::optional<std::string> target;  // emit_to only
  std::string event;
  std::string payload_json;  // "null" when absent
};
Expected<EmitArgs, std::string> parse_emit_args(std::string_view command, std::string_view args_json, bool with_target);

Expected<std::string, std::string> parse_title_args(std::string_view command, std::string_view args_json);
// none: follow the desktop; "light" or "dark".
Expected<std::optional<std::string>, std::string> parse_theme_args(std::string_view command, std::string_view args_json);
Expected<Rgba, std::string> parse_color_args(std::string_view command, std::string_view args_json);
// An optional "label" naming another window; none for the calling window.
Expected<std::optional<std::string>, std::string> parse_label_args(std::string_view command, std::string_view args_json);

struct LogicalPoint {
  double x = 0, y = 0;
  bool physical = false;  // given in physical pixels: divide by the window's scale
};
Expected<LogicalPoint, std::string> parse_position_args(std::string_view command, std::string_view args_json);
Expected<LogicalPoint, std::string> parse_size_args(std::string_view command, std::string_view args_json);  // x=w, y=h
struct SizeConstraints {
  std::optional<double> min_width, min_height, max_width, max_height;
};
Expected<SizeConstraints, std::string> parse_size_constraints_args(std::string_view command, std::string_view args_json);

enum class MessageKind { info, warning, error };
struct MessageBoxSpec {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::info;
  std::vector<std::string> buttons;  // labels, in order; the answer is the pressed label
  // The label answered when the box is closed without a button; also the default, which Enter presses: a
  // question's first answer may destroy something (delete a file, drop unsaved changes).
  size_t cancel_index = 0;
};
// {"message", "title"?, "kind"?, "buttons"?}: buttons {"OkCustom": l} | {"OkCancelCustom": [ok, cancel]} |
// {"YesNoCancelCustom": [yes, no, cancel]} | "Ok" | "OkCancel" | "YesNo" | "YesNoCancel".
Expected<MessageBoxSpec, std::string> parse_message_args(std::string_view command, std::string_view args_json);

Expected<std::string, std::string> parse_open_url_args(std::string_view command, std::string_view args_json);

}  // namespace tolv::shell
