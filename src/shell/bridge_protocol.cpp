/*
 * Turns the JSON text sent by a page into checked C++ values and builds the JSON text that goes
 * back. parse_bridge_message comes first and splits a message into a command name and the
 * unchanged text of its arguments. That text then goes to the parse function for the command,
 * which parses it again through parse_object and checks the keys it uses. The first failure ends
 * the work and comes back as a finished message. No state is kept between calls.
 */
#include "shell/bridge_protocol.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "records/json.hpp"
#include "support/text.hpp"

namespace tolv::shell {

using nlohmann::json;

namespace {

// The records' reader, so page input nests no deeper than any other read and never reaches a recursive dump.
Expected<json, std::string> parse_object(std::string_view command, std::string_view args_json) {
  auto args = records::parse_json_text(args_json);
  // Malformed text and valid JSON of another type get the same message. The result is tested first
  // because a failed one has no value to look into.
  if (!args || !args->is_object()) return unexpected(invalid_args_text(command, "args", "expected an object"));
  return std::move(*args);
}

// A failure found in the part of `text` that starts at `start`, placed in the whole text.
std::string placed_error(records::ReadError error, std::string_view text, size_t start) {
  std::string_view before = text.substr(0, start);
  size_t last_newline = before.rfind('\n');
  // Only an error on the first line of the part shares its line with the text before it, so only
  // then does the column move. If the newline is at byte 11 and the part starts at 19, column 3
  // becomes 3 + 19 - 11 - 1 = 10. This must come before the line is raised, as the test needs the
  // line within the part.
  if (error.line == 1) error.column += last_newline == std::string_view::npos ? start : start - last_newline - 1;
  error.line += static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  return error.text();
}

// A null counts as missing, but an empty string passes, so a caller that needs text checks for
// that itself, as parse_emit_args does.
Expected<std::string, std::string> required_text(std::string_view command, json const& args, char const* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return unexpected(invalid_args_text(command, key, "missing field `" + std::string(key) + "`"));
  if (!it->is_string()) return unexpected(invalid_args_text(command, key, "expected a string"));
  return it->get<std::string>();
}

// Two levels of result: the outer one fails for a value of the wrong type, the inner one is empty
// when the key is absent or null.
Expected<std::optional<std::string>, std::string> optional_text(std::string_view command, json const& args,
                                                                 char const* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return unexpected(invalid_args_text(command, key, "expected a string"));
  return std::optional<std::string>{it->get<std::string>()};
}

Expected<double, std::string> finite_number(std::string_view command, json const& v, char const* key) {
  if (!v.is_number()) return unexpected(invalid_args_text(command, key, "expected a number"));
  double d = v.get<double>();
  // NaN fails every ordered comparison and would slip past a check such as the one for sizes above
  // zero, so it is stopped here.
  if (!std::isfinite(d)) return unexpected(invalid_args_text(command, key, "expected a finite number"));
  return d;
}

// Reads two numbers under the keys a and b into x and y, so for a size x is the width and y the
// height. {"Physical":{"x":10,"y":20}} gives 10, 20 and physical true; {"x":10,"y":20} gives the
// same numbers and false. The caller must look at the flag before using the numbers as logical
// units.
Expected<LogicalPoint, std::string> pair_of(std::string_view command, json const& args, char const* key,
                                            char const* a, char const* b) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_object()) return unexpected(invalid_args_text(command, key, "expected an object"));
  auto const& o = *it;
  // The window plug-in wraps sizes and positions as {"Logical": {...}} or {"Physical": {...}}; a bare object is
  // logical.
  json const* inner = &o;
  bool physical = o.contains("Physical");
  // Indexing a const json needs a key that exists, which is why contains is asked first.
  if (o.contains("Logical")) inner = &o["Logical"];
  else if (physical) inner = &o["Physical"];
  if (!inner->is_object() || !inner->contains(a) || !inner->contains(b))
    return unexpected(invalid_args_text(command, key, std::string("expected `") + a + "` and `" + b + "`"));
  auto x = finite_number(command, (*inner)[a], key);
  if (!x) return unexpected(x.error());
  auto y = finite_number(command, (*inner)[b], key);
  if (!y) return unexpected(y.error());
  return LogicalPoint{*x, *y, physical};
}

}  // namespace

// The slash after the host is part of the match, so a longer host that merely begins with
// localhost is refused, and so is the bare origin without a slash.
bool is_own_page(std::string_view uri) { return uri.starts_with("tolv://localhost/"); }

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

// The size is checked before anything is walked. The walk finds the command and the bounds of the
// arguments; once it has succeeded, the arguments alone are parsed to prove them valid, and their
// text is passed on.
Expected<BridgeRequest, std::string> parse_bridge_message(std::string_view text, size_t max_bytes) {
  auto fail = [](std::string_view why) { return unexpected("invalid bridge message: " + std::string(why)); };
  if (text.size() > max_bytes) return fail("longer than " + std::to_string(max_bytes) + " bytes");
  // The envelope is walked here and its members skipped without recursion, so "args" keeps the whole nesting
  // limit of an argument object of its own; the dispatcher reads the text exactly as the page sent it.
  records::TextReader reader(text);
  std::optional<std::string> command;
  bool command_bad = false;
  std::optional<size_t> args_start;
  std::string_view args_text;
  reader.skip_ws();
  // The test for the end comes first so that peek has a character to look at, even for an empty
  // message.
  bool ok = !reader.at_end() && reader.peek() == '{' && reader.enter();
  records::TextReader::Cursor cursor;
  std::string key;
  while (ok) {
    bool done = false;
    if (!reader.next_key(cursor, key, done)) ok = false;
    // A bad key stops the loop with ok false and the end of the object stops it with ok true; the
    // code after the loop relies on that difference.
    if (!ok || done) break;
    size_t at = reader.position();
    if (key == "cmd" && reader.peek() == '"') {
      command.emplace();
      ok = reader.read_string(*command);
      command_bad = false;  // a repeated key keeps the later value
    } else {
      ok = reader.skip_value();
      // The last cmd decides: {"cmd":"a","cmd":1} is refused, while {"cmd":1,"cmd":"a"} runs a.
      // The refusal waits until after the loop, as a later key may still clear it.
      if (key == "cmd") command_bad = true;
      // A repeated args also keeps the later value. The view points into the message, so it is
      // valid only while that text lives; the request gets a copy.
      if (key == "args") args_start = at, args_text = text.substr(at, reader.position() - at);
    }
  }
  if (ok) {
    reader.leave();
    reader.skip_ws();
    // Anything but white space after the closing brace makes the message invalid.
    ok = reader.at_end();
  }
  if (!ok) return fail("expected the JSON text of an object");
  if (command_bad || !command || command->empty()) return fail("`cmd` must be a command name");
  BridgeRequest request;
  request.command = std::move(*command);
  // Absent and null arguments both become an empty object, so the argument parsers can count on an
  // object and report a missing key by name.
  if (!args_start || args_text == "null") {
    request.args_json = "{}";
    return request;
  }
  if (args_text.front() != '{') return fail("`args` must be an object");
  auto args = records::parse_json_text(args_text);
  // The parser counts lines and columns from the start of args, so the position is moved to fit
  // the whole message.
  if (!args) return fail(placed_error(args.error(), text, *args_start));
  request.args_json = std::string(args_text);
  return request;
}

// The value is inserted as it stands and must already be valid JSON; an empty one becomes null, as
// the reply would not parse without a value. reply_error takes plain text instead and quotes it.
std::string reply_ok(std::string_view value_json) {
  return "{\"ok\":true,\"value\":" + std::string(value_json.empty() ? "null" : value_json) + "}";
}

std::string reply_error(std::string_view text) { return "{\"ok\":false,\"error\":" + text::json_quote(text) + "}"; }

// The name is quoted here, but the payload has to be JSON text already.
std::string event_message(std::string_view event, std::string_view payload_json) {
  return "{\"event\":" + text::json_quote(event) + ",\"payload\":" +
         std::string(payload_json.empty() ? "null" : payload_json) + "}";
}

Expected<EmitArgs, std::string> parse_emit_args(std::string_view command, std::string_view args_json, bool with_target) {
  auto args = parse_object(command, args_json);
  if (!args) return unexpected(args.error());
  EmitArgs out;
  // Without with_target the key is not looked at and out.target keeps its default; with it, a
  // missing label is an error.
  if (with_target) {
    auto target = args->find("target");
    // The target is a label, or {"kind": ..., "label": ...} as the window plug-in writes it.
    if (target != args->end() && target->is_object() && target->contains("label") && (*target)["label"].is_string())
      out.target = (*target)["label"].get<std::string>();
    else if (target != args->end() && target->is_string())
      out.target = target->get<std::string>();
    else
      return unexpected(invalid_args_text(command, "target", "expected a window label"));
  }
  auto event = required_text(command, *args, "event");
  if (!event) return unexpected(event.error());
  if (event->empty()) return unexpected(invalid_args_text(command, "event", "event name is empty"));
  // Names with this prefix are refused, so a page cannot emit an event under it.
  if (event->starts_with("tolv://")) return unexpected(invalid_args_text(command, "event", "event name is reserved"));
  out.event = std::move(*event);
  auto payload = args->find("payload");
  // The payload may be any JSON value and is written out again as text, ready for event_message; a
  // missing one is the same as null.
  out.payload_json = payload == args->end() ? "null" : payload->dump();
  return out;
}

Expected<std::string, std::string> parse_title_args(std::string_view command, std::string_view args_json) {
  auto args = parse_object(command, args_json);
  if (!args) return unexpected(args.error());
  return required_text(command, *args, "title");
}

Expected<std::optional<std::string>, std::string> parse_theme_args(std::string_view command, std::string_view args_json) {
  auto args = parse_object(command, args_json);
  if (!args) return unexpected(args.error());
  auto theme = optional_text(command, *args, "theme");
  if (!theme) return unexpected(theme.error());
  // The first star opens the Expected and the second the optional, so an absent or null theme
  // skips the comparison and is returned as none.
  if (*theme && **theme != "light" && **theme != "dark")
    return unexpected(invalid_args_text(command, "theme", "expected \"light\", \"dark\" or null"));
  return *theme;
}

Expected<Rgba, std::string> parse_color_args(std::string_view command, std::string_view args_json) {
  auto args = parse_object(command, args_json);
  if (!args) return unexpected(args.error());
  auto it = args->find("color");
  if (it == args->end() || !it->is_array() || (it->size() != 3 && it->size() != 4))
    return unexpected(invalid_args_text(command, "color", "expected [r, g, b, a]"));
  // The alpha starts at 255 and stays so when three channels are given: [10, 20, 30] gives 10, 20,
  // 30, 255.
  uint8_t c[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < it->size(); ++i) {
    auto const& v = (*it)[i];
    // A fraction is refused even if it is whole, such as 12.0. An unsigned number too large for
    // int64_t turns negative in the conversion, so it fails the lower bound and cannot wrap into
    // range.
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 255)
      return unexpected(invalid_args_text(command, "color", "each channel is a whole number from 0 to 255"));
    c[i] = static_cast<uint8_t>(v.get<int64_t>());
  }
  return Rgba{c[0], c[1], c[2], c[3]};
}

Expected<std::optional<std::string>, std::string> parse_label_args(std::string_view command, std::string_view args_json) {
  auto args = parse_object(command, args_json);
  if (!args) return unexpected(args.error());
  return optional_text(command, *args, "label");
}

// Negative coordinates are accepted, unlike the zero or negative sides that parse_size_args
// refuses.
Expected<LogicalPoint, std::string> parse_position_args(std::string_view command, std::string_view args_json) {
  auto args = parse_object(command, args_json);
  if (!args) return unexpected(args.error());
  return pair_of(command, *args, "position", "x", "y");
}

Expected<LogicalPoint, std::string> parse_size_args(std::string_view command, std::string_view args_json) {
  auto args = parse_object(command, args_json);
  if (!args) return unexpected(args.error());
  auto size = pair_of(command, *args, "size", "width", "height");
  // A failure from pair_of skips this test and is returned unchanged below.
  if (size && (size->x <= 0 || size->y <= 0)) return unexpected(invalid_args_text(command, "size", "expected a positive size"));
  return size;
}

Expected<SizeConstraints, std::string> parse_size_constraints_args(std::string_view command, std::string_view args_json) {
  auto args = parse_object(command, args_json);
  if (!args) return unexpected(args.error());
  auto it = args->find("constraints");
  if (it == args->end() || !it->is_object()) return unexpected(invalid_args_text(command, "constraints", "expected an object"));
  SizeConstraints out;
  // Pairs each key with the member it fills, so one loop checks all four bounds.
  struct Field {
    char const* key;
    std::optional<double> SizeConstraints::*member;
  };
  for (auto f : {Field{"minWidth", &SizeConstraints::min_width}, Field{"minHeight", &SizeConstraints::min_height},
                 Field{"maxWidth", &SizeConstraints::max_width}, Field{"maxHeight", &SizeConstraints::max_height}}) {
    auto v = it->find(f.key);
    // An absent or null bound leaves its member empty: {"minWidth":400,"maxWidth":null} sets
    // min_width alone. The constraints object itself is required.
    if (v == it->end() || v->is_null()) continue;
    auto n = finite_number(command, *v, "constraints");
    if (!n) return unexpected(n.error());
    out.*f.member = *n;
  }
  return out;
}

Expected<MessageBoxSpec, std::string> parse_message_args(std::string_view command, std::string_view args_json) {
  auto args = parse_object(command, args_json);
  if (!args) return unexpected(args.error());
  MessageBoxSpec spec;
  auto message = required_text(command, *args, "message");
  if (!message) return unexpected(message.error());
  spec.message = std::move(*message);
  auto title = optional_text(command, *args, "title");
  if (!title) return unexpected(title.error());
  spec.title = std::move(*title);
  auto kind = optional_text(command, *args, "kind");
  if (!kind) return unexpected(kind.error());
  // A missing or null kind means info; an unknown word is an error and does not fall back to it.
  if (!*kind || **kind == "info") spec.kind = MessageKind::info;
  else if (**kind == "warning") spec.kind = MessageKind::warning;
  else if (**kind == "error") spec.kind = MessageKind::error;
  else return unexpected(invalid_args_text(command, "kind", "expected \"info\", \"warning\" or \"error\""));

  auto bad_buttons = [&] { return unexpected(invalid_args_text(command, "buttons", "unknown button set")); };
  // Returns exactly n labels or none. A single label may come as a bare string or as an array of
  // one.
  auto labels = [&](json const& v, size_t n) -> std::optional<std::vector<std::string>> {
    if (n == 1 && v.is_string()) return std::vector<std::string>{v.get<std::string>()};
    if (!v.is_array() || v.size() != n) return std::nullopt;
    std::vector<std::string> out;
    for (auto const& l : v) {
      if (!l.is_string()) return std::nullopt;
      out.push_back(l.get<std::string>());
    }
    return out;
  };
  auto buttons = args->find("buttons");
  if (buttons == args->end() || buttons->is_null()) {
    spec.buttons = {"Ok"};
  } else if (buttons->is_string()) {
    auto const& name = buttons->get_ref<std::string const&>();
    // The order of the labels matters, since cancel_index counts into this list: for "YesNoCancel"
    // it is 2, the place of "Cancel".
    if (name == "Ok") spec.buttons = {"Ok"};
    else if (name == "OkCancel") spec.buttons = {"Ok", "Cancel"}, spec.cancel_index = 1;
    else if (name == "YesNo") spec.buttons = {"Yes", "No"}, spec.cancel_index = 1;
    else if (name == "YesNoCancel") spec.buttons = {"Yes", "No", "Cancel"}, spec.cancel_index = 2;
    else return bad_buttons();
  } else if (buttons->is_object() && buttons->size() == 1) {
    auto first = buttons->begin();
    std::string const& name = first.key();
    json const& value = first.value();
    // n is the number of labels the set needs, and 0 marks an unknown name.
    size_t n = name == "OkCustom" ? 1 : name == "OkCancelCustom" ? 2 : name == "YesNoCancelCustom" ? 3 : 0;
    if (n == 0) return bad_buttons();
    auto l = labels(value, n);
    if (!l) return bad_buttons();
    spec.buttons = std::move(*l);
    // The last label is the one for cancelling: {"OkCancelCustom":["Save","Back"]} gives index 1,
    // "Back". With a single button it is 0, that button itself.
    spec.cancel_index = n - 1;
  } else {
    return bad_buttons();
  }
  return spec;
}

Expected<std::string, std::string> parse_open_url_args(std::string_view command, std::string_view args_json) {
  auto args = parse_object(command, args_json);
  if (!args) return unexpected(args.error());
  // "with" (a program to open it with) is ignored: a page never chooses what runs.
  return required_text(command, *args, "url");
}

}  // namespace tolv::shell
