/*
 * Checks the text side of the bridge between pages and host. An incoming message is split into a
 * command name and args_json, the argument readers turn such text into typed values, and replies
 * and events are built as JSON text for the way back. Parsers return either a value or an error
 * text, so the tests read failures from the result. No window is needed, as the calls take text
 * and plain values.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.hpp"

namespace tolv::shell {
namespace {

TEST(BridgeProtocol, OnlyOwnPagesMayTalk) {
  EXPECT_TRUE(is_own_page("tolv://localhost/index.html?file=%2Fa.md"));
  EXPECT_TRUE(is_own_page("tolv://localhost/"));
  for (char const* uri : {"tolv://localhost", "tolv://localhost.evil/", "tolv://localhost@evil/", "tolv://other/",
                          "https://localhost/", "file:///home/u/a.html", "about:blank", "TOLV://localhost/", ""})
    EXPECT_FALSE(is_own_page(uri)) << uri;
}

TEST(BridgeProtocol, ParsesMessages) {
  auto ok = parse_bridge_message(R"({"cmd":"open_document","args":{"path":"/a.md"}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->command, "open_document");
  // Compared as parsed JSON, so spacing and key order in args_json do not matter.
  EXPECT_EQ(nlohmann::json::parse(ok->args_json), nlohmann::json({{"path", "/a.md"}}));
  auto no_args = parse_bridge_message(R"({"cmd":"startup_paths"})");
  ASSERT_TRUE(no_args);
  // Arguments left out become an empty object, so a reader gets an object either way.
  EXPECT_EQ(no_args->args_json, "{}");

  // Broken JSON and valid JSON of another kind share one message, while a wrong `cmd` and wrong
  // `args` each have their own.
  struct Bad {
    char const* text;
    char const* error;
  } const bad[] = {
      {"", "invalid bridge message: expected the JSON text of an object"},
      {"[1,2]", "invalid bridge message: expected the JSON text of an object"},
      {"\"open_document\"", "invalid bridge message: expected the JSON text of an object"},
      {"{\"cmd\":", "invalid bridge message: expected the JSON text of an object"},
      {"{}", "invalid bridge message: `cmd` must be a command name"},
      {"{\"cmd\":7}", "invalid bridge message: `cmd` must be a command name"},
      {"{\"cmd\":\"\"}", "invalid bridge message: `cmd` must be a command name"},
      {"{\"cmd\":\"x\",\"args\":[1]}", "invalid bridge message: `args` must be an object"},
      {"{\"cmd\":\"x\",\"args\":\"a\"}", "invalid bridge message: `args` must be an object"},
  };
  for (auto const& b : bad) {
    auto r = parse_bridge_message(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error(), b.error) << b.text;
  }
}

// Nesting is what a page controls most cheaply: a message 100,000 levels deep once took the host down while it
// was written back out. The arguments keep the nesting limit of any argument object, counted from "args".
TEST(BridgeProtocol, DeepAndLargeMessagesAreRefusedBeforeTheyAreUsed) {
  // Gives as many closing brackets as opening ones: nested(2) is "[[]]".
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  std::string const prefix = R"({"cmd":"x","args":{"a":)";
  // The argument object is one container and the brackets add 126, which makes 127, the deepest
  // that is accepted.
  auto deepest = parse_bridge_message(prefix + nested(126) + "}}");
  ASSERT_TRUE(deepest) << deepest.error();
  EXPECT_EQ(deepest->args_json, R"({"a":)" + nested(126) + "}");

  // Columns count from 1 and point at the bracket that goes too deep. prefix has 23 characters, so
  // the 127th bracket is at column 150, whether the text holds 127 of them or 100,000. After a
  // line break the count starts again, which leaves 22 or 4 characters before the brackets.
  struct Case {
    std::string text;
    std::string error;
  } const cases[] = {
      // the 127th "[" below the argument object opens the 128th container
      {prefix + nested(127) + "}}", "invalid bridge message: recursion limit exceeded at line 1 column " +
                                        std::to_string(prefix.size() + 127)},
      {prefix + nested(100'000) + "}}", "invalid bridge message: recursion limit exceeded at line 1 column " +
                                            std::to_string(prefix.size() + 127)},
      // positions are those of the whole message
      {"{\n\"cmd\":\"x\",\"args\":{\"a\":" + nested(200) + "}}",
       "invalid bridge message: recursion limit exceeded at line 2 column " + std::to_string(22 + 127)},
      {"{\"cmd\":\"x\",\"args\":{\n\"a\":" + nested(200) + "}}",
       "invalid bridge message: recursion limit exceeded at line 2 column " + std::to_string(4 + 127)},
  };
  for (auto const& c : cases) {
    auto r = parse_bridge_message(c.text);
    // Prints the first 40 characters at most, as one of the cases is over 200,000 long.
    ASSERT_FALSE(r) << c.text.substr(0, 40);
    EXPECT_EQ(r.error(), c.error);
  }

  // A member the host never reads is stepped over, however deep.
  auto other = parse_bridge_message(R"({"cmd":"x","extra":)" + nested(100'000) + "}");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->args_json, "{}");

  std::string const small = R"({"cmd":"x","args":{}})";
  // small is 21 bytes long: a limit of 21 accepts it and one of 20 refuses it, so a message may be
  // exactly as long as the limit.
  EXPECT_TRUE(parse_bridge_message(small, small.size()));
  EXPECT_EQ(parse_bridge_message(small, small.size() - 1).error(), "invalid bridge message: longer than 20 bytes");

  // The argument readers bound their own input too, whoever calls them.
  std::string deep_args = R"({"event":"e","payload":)" + nested(100'000) + "}";
  // Here nesting that is too deep is reported as not being an object, without a position.
  EXPECT_EQ(parse_emit_args("plugin:event|emit", deep_args, false).error(),
            "invalid args `args` for command `plugin:event|emit`: expected an object");
}

TEST(BridgeProtocol, Envelopes) {
  // reply_ok inserts its argument as JSON text, and turns empty text into null, since nothing
  // after "value": would be invalid JSON. reply_error takes plain text instead, which it has to
  // quote and escape.
  EXPECT_EQ(reply_ok("[1,2]"), R"({"ok":true,"value":[1,2]})");
  EXPECT_EQ(reply_ok(""), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_error("say \"no\"\n"), R"({"ok":false,"error":"say \"no\"\n"})");
  auto message = nlohmann::json::parse(event_message("document_open_requested", R"({"id":2,"paths":["/a.md"]})"));
  EXPECT_EQ(message["event"], "document_open_requested");
  EXPECT_EQ(message["payload"]["id"], 2);
  // A payload that is a JSON string stays a string.
  EXPECT_EQ(nlohmann::json::parse(event_message("settings_section_changed", "\"print\""))["payload"], "print");
}

TEST(BridgeProtocol, EmitArguments) {
  // The last argument says whether a target is required: false for emit, where target stays empty,
  // and true for emit_to, which fails without one.
  auto all = parse_emit_args("plugin:event|emit", R"({"event":"zarn_auth_changed","payload":{"a":1}})", false);
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->target);
  EXPECT_EQ(all->payload_json, R"({"a":1})");
  auto to = parse_emit_args("plugin:event|emit_to", R"({"target":"settings","event":"e"})", true);
  ASSERT_TRUE(to);
  EXPECT_EQ(*to->target, "settings");
  EXPECT_EQ(to->payload_json, "null");
  // A target can be a plain label or an object, and the label is what comes back in both forms.
  auto object_target =
      parse_emit_args("plugin:event|emit_to", R"({"target":{"kind":"WebviewWindow","label":"main"},"event":"e"})", true);
  ASSERT_TRUE(object_target);
  EXPECT_EQ(*object_target->target, "main");

  EXPECT_EQ(parse_emit_args("plugin:event|emit", R"({"payload":1})", false).error(),
            "invalid args `event` for command `plugin:event|emit`: missing field `event`");
  EXPECT_EQ(parse_emit_args("plugin:event|emit", R"({"event":"tolv://close-requested"})", false).error(),
            "invalid args `event` for command `plugin:event|emit`: event name is reserved");
  EXPECT_FALSE(parse_emit_args("plugin:event|emit_to", R"({"event":"e"})", true));
}

TEST(BridgeProtocol, WindowArguments) {
  EXPECT_EQ(*parse_title_args("c", R"({"title":"a <b>"})"), "a <b>");
  EXPECT_FALSE(parse_title_args("c", R"({"title":3})"));
  // There are two layers: the outer result tells whether the arguments could be read, the inner
  // optional whether a theme was given. null and a missing member both succeed with an empty
  // optional, while an unknown name is an error.
  EXPECT_EQ(*parse_theme_args("c", R"({"theme":"dark"})"), std::optional<std::string>("dark"));
  EXPECT_EQ(*parse_theme_args("c", R"({"theme":null})"), std::nullopt);
  EXPECT_EQ(*parse_theme_args("c", R"({})"), std::nullopt);
  EXPECT_FALSE(parse_theme_args("c", R"({"theme":"blue"})"));
  // Three or four whole numbers from 0 to 255 are accepted, and with three of them alpha becomes
  // 255. The bad cases below break this by count, range, sign, fraction or type, or leave the
  // color out.
  EXPECT_EQ(*parse_color_args("c", R"({"color":[31,35,38,255]})"), (Rgba{31, 35, 38, 255}));
  EXPECT_EQ(*parse_color_args("c", R"({"color":[1,2,3]})"), (Rgba{1, 2, 3, 255}));
  for (char const* bad : {R"({"color":[1,2]})", R"({"color":[1,2,3,256]})", R"({"color":[-1,2,3]})",
                          R"({"color":[1.5,2,3]})", R"({"color":"#fff"})", R"({})"})
    EXPECT_FALSE(parse_color_args("c", bad)) << bad;
  EXPECT_EQ(*parse_label_args("c", R"({"label":"settings"})"), std::optional<std::string>("settings"));
  EXPECT_EQ(*parse_label_args("c", "{}"), std::nullopt);
  auto position = parse_position_args("c", R"({"position":{"Logical":{"x":10,"y":20.5}}})");
  ASSERT_TRUE(position);
  EXPECT_EQ(position->y, 20.5);
  EXPECT_FALSE(parse_size_args("c", R"({"size":{"width":0,"height":10}})"));
  // A null limit is accepted and leaves its field empty, instead of failing or becoming 0.
  auto constraints = parse_size_constraints_args("c", R"({"constraints":{"minWidth":680,"maxHeight":null}})");
  ASSERT_TRUE(constraints);
  EXPECT_EQ(constraints->min_width, 680);
  EXPECT_FALSE(constraints->max_height);
}

TEST(BridgeProtocol, MessageBoxes) {
  // cancel is an index into buttons, and in these cases it is that of the last one: 2 of three, 1
  // of two, 0 of one.
  struct Case {
    char const* args;
    std::vector<std::string> buttons;
    size_t cancel;
  } const cases[] = {
      {R"({"message":"m","buttons":{"YesNoCancelCustom":["Save","Don't save","Cancel"]}})", {"Save", "Don't save", "Cancel"}, 2},
      {R"({"message":"m","buttons":{"OkCancelCustom":["Delete","Keep"]}})", {"Delete", "Keep"}, 1},
      {R"({"message":"m","buttons":{"OkCustom":"Got it"}})", {"Got it"}, 0},
      {R"({"message":"m","buttons":"OkCancel"})", {"Ok", "Cancel"}, 1},
      {R"({"message":"m"})", {"Ok"}, 0},
  };
  for (auto const& c : cases) {
    auto spec = parse_message_args("plugin:dialog|message", c.args);
    ASSERT_TRUE(spec) << c.args;
    EXPECT_EQ(spec->buttons, c.buttons) << c.args;
    EXPECT_EQ(spec->cancel_index, c.cancel) << c.args;
  }
  // Texts are kept exactly, markup and format characters included.
  auto spec = parse_message_args("plugin:dialog|message",
                                 R"({"message":"Delete <b>%s%n</b>?","title":"A & B","kind":"warning"})");
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->message, "Delete <b>%s%n</b>?");
  EXPECT_EQ(*spec->title, "A & B");
  EXPECT_EQ(spec->kind, MessageKind::warning);
  // The message is required, and an unknown kind, an unknown button set or too few labels is an
  // error, not a reason to fall back to the single "Ok".
  for (char const* bad : {R"({"title":"t"})", R"({"message":"m","kind":"fatal"})",
                          R"({"message":"m","buttons":{"OkCancelCustom":["only one"]}})",
                          R"({"message":"m","buttons":{"Whatever":"x"}})", R"({"message":"m","buttons":"Maybe"})"})
    EXPECT_FALSE(parse_message_args("plugin:dialog|message", bad)) << bad;
  // The extra member "with" causes no error and is dropped: the caller gets the URL alone.
  EXPECT_EQ(*parse_open_url_args("plugin:opener|open_url", R"({"url":"https://a","with":"/bin/sh"})"), "https://a");
}

}  // namespace
}  // namespace tolv::shell
