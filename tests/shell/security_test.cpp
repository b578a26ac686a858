/*
 * Pins down what page content may load and which shell requests a page may make. The policy text
 * is compared whole, so a changed source, space or directive order fails here and must be changed
 * in both places. The remaining tests run tables of names and addresses through the permission
 * checks, with the expected answer beside each entry, and compare the refusal texts word for word.
 * The checks are plain calls that share no state, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/permissions.hpp"
#include "shell/security_policy.hpp"

namespace tolv::shell {
namespace {

TEST(SecurityPolicy, ExactText) {
  EXPECT_EQ(kContentSecurityPolicy,
            "default-src 'self' asset:; img-src 'self' asset: data: blob: https:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self'; connect-src 'self' ipc:");
  // The constant equals the built policy with no script hashes and remote images allowed. The
  // built policy with default arguments is stricter, because it leaves https: out of img-src.
  EXPECT_EQ(content_security_policy({}, true), kContentSecurityPolicy);
  std::vector<std::string_view> hashes = {"'sha256-AAA='", "'sha256-BBB='"};
  // Hashes go after 'self' in script-src, in the order given and separated by single spaces. The
  // other directives stay as they were.
  EXPECT_EQ(content_security_policy(hashes, true),
            "default-src 'self' asset:; img-src 'self' asset: data: blob: https:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'sha256-AAA=' 'sha256-BBB='; connect-src 'self' ipc:");
  // Remote images blocked (the default): no remote address is an image source at all.
  EXPECT_EQ(content_security_policy({}),
            "default-src 'self' asset:; img-src 'self' asset: data: blob:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self'; connect-src 'self' ipc:");
  EXPECT_EQ(content_security_policy(hashes, false),
            "default-src 'self' asset:; img-src 'self' asset: data: blob:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'sha256-AAA=' 'sha256-BBB='; connect-src 'self' ipc:");
  // No loopback origin is ever listed.
  EXPECT_EQ(std::string(kContentSecurityPolicy).find("localhost"), std::string::npos);
  // The https: image source does not trip this search, since its "s" stands between "http" and the
  // colon.
  EXPECT_EQ(std::string(kContentSecurityPolicy).find("http:"), std::string::npos);
}

TEST(Permissions, GrantedAndRefusedShellCommands) {
  struct Case {
    std::string_view name;
    bool allowed;
  } const cases[] = {
      {"plugin:window|set_title", true},        {"plugin:window|set_theme", true},
      {"plugin:window|set_background_color", true}, {"plugin:window|close", true},
      {"plugin:window|destroy", true},          {"plugin:window|start_dragging", true},
      {"plugin:window|get_all_windows", true},  {"plugin:window|scale_factor", true},
      {"plugin:window|set_focus", true},        {"plugin:window|set_position", true},
      {"plugin:window|set_size", true},         {"plugin:window|set_size_constraints", true},
      {"plugin:window|set_title_bar_style", true},
      {"plugin:event|listen", true},            {"plugin:event|unlisten", true},
      {"plugin:event|emit", true},              {"plugin:event|emit_to", true},
      {"plugin:dialog|message", true},          {"plugin:opener|open_url", true},
      {"plugin:dialog|open", false},            {"plugin:dialog|save", false},
      {"plugin:opener|reveal_item_in_dir", false}, {"plugin:opener|open_path", false},
      {"plugin:updater|check", false},          {"plugin:updater|download_and_install", false},
      {"plugin:window|maximize", false},        {"plugin:window|show", false},
      {"plugin:window|create", false},          {"plugin:window|SET_TITLE", false},
      {"plugin:window|set_title ", false},
  };
  // Names are compared exactly: SET_TITLE in capitals and set_title with a trailing space are both
  // refused. The name is streamed because a failure in the loop would not otherwise say which row
  // broke.
  for (auto const& c : cases) EXPECT_EQ(granted_shell_command(c.name).has_value(), c.allowed) << c.name;
  EXPECT_EQ(acl_refusal_text("plugin:dialog|open"), "Command plugin:dialog|open not allowed by ACL");
  // Application commands are not in the table: they are not shell commands at all.
  EXPECT_FALSE(is_shell_command_name("open_document"));
  // Being a shell command and being granted are separate questions: plugin:window|show is
  // recognised here although the table above refuses it.
  EXPECT_TRUE(is_shell_command_name("plugin:window|show"));
}

TEST(Permissions, OpenerScope) {
  struct Case {
    std::string_view url;
    bool allowed;
  } const cases[] = {
      {"https://example.com/a?b#c", true}, {"http://example.com", true}, {"mailto:a@b", true},
      {"tel:+4912345", true},              {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"ftp://example.com", false},        {"HTTPS://example.com", false}, {" https://example.com", false},
      {"httpx://example.com", false},      {"", false},                   {"/usr/bin/xterm", false},
  };
  for (auto const& c : cases) EXPECT_EQ(opener_url_allowed(c.url), c.allowed) << c.url;
  EXPECT_EQ(opener_refusal_text("file:///etc/passwd"), "Not allowed to open url file:///etc/passwd");
}

}  // namespace
}  // namespace tolv::shell
