// The AI and import bodies through the command layer: the approvals decide before anything else, and the edit's
// events reach every window in order. Nothing here reaches the network.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_entry/built_bodies.hpp"
#include "app_entry/harness.hpp"
#include "support/temp_dir.hpp"

namespace tolv::app_entry {
namespace {

using testing::err;
using testing::Harness;

std::string const kRefused = "linked document must stay inside the current document folder";

struct AiCommands : ::testing::Test {
  void SetUp() override { ::setenv("XDG_DATA_HOME", data.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
  tolv::testing::TempDir data;
  BuiltCommandBodies bodies;
  Harness h{bodies};
};

TEST_F(AiCommands, ImportAndImageNeedTheirApprovals) {
  std::string pdf = data.write("a.pdf", "%PDF");
  auto args = "{\"request\":{\"path\":" + records::write_json(pdf) + "}}";
  EXPECT_EQ(h.call("import_document_as_markdown", args), err(kRefused));

  std::string doc = data.write("d.md", "# d\n");
  auto image_args = "{\"documentPath\":" + records::write_json(doc) +
                    ",\"request\":{\"request_id\":\"i\",\"prompt\":\"p\",\"locale\":\"en\",\"document\":{\"title\":\"\","
                    "\"heading_path\":[]},\"context\":{\"selection\":\"\"}}}";
  EXPECT_EQ(h.call("ai_generate_image", image_args), err(kRefused));
}

TEST_F(AiCommands, EditEventsReachEveryWindowInOrder) {
  // A blank prompt ends the edit at the limits, before any session or request.
  auto args = std::string("{\"request\":{\"request_id\":\"e1\",\"prompt\":\" \",\"locale\":\"en\",\"document\":{\"title\":"
                          "\"\",\"heading_path\":[]},\"context\":{\"before\":\"\",\"selection\":\"s\",\"after\":\"\"}}}");
  EXPECT_EQ(h.call("ai_edit_markdown", args), err("AI is unavailable: AI prompt is required."));
  std::vector<std::string> phases;
  for (auto const& sent : h.events.sent) {
    EXPECT_EQ(sent.to, "*");
    EXPECT_EQ(sent.event, "ai_edit_stream");
    auto payload = nlohmann::json::parse(sent.payload);
    EXPECT_EQ(payload["request_id"], "e1");
    phases.push_back(payload["status_key"]);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"command_received", "edit_start"}));
}

}  // namespace
}  // namespace tolv::app_entry
