/*
 * Runs the recent-documents commands with their real bodies against a list file in a temporary
 * data folder. Approvals and events come from the harness fakes, so each test can arrange who may
 * touch a document and then see what was announced. Recording needs an active or approved
 * document, and a later reopening needs a listed one. Names that are not UTF-8 and a build without
 * approvals are covered at the end.
 */
#include "app_entry/recent_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app_entry/built_bodies.hpp"
#include "app_entry/harness.hpp"
#include "support/temp_dir.hpp"

namespace tolv::app_entry {
namespace {

using testing::err;
using testing::FakeEvents;
using ::tolv::testing::TempDir;

// The text of the refusal for a path that is neither active, approved nor listed.
std::string const kRefused = "linked document must stay inside the current document folder";

struct RecentCommands : ::testing::Test {
  TempDir data, docs;
  BuiltCommandBodies bodies;
  // Declared after bodies because it is built from them.
  testing::Harness h{bodies};

  // Sends the list file into the temporary folder, away from the user's own; it must be set before
  // the first command runs.
  void SetUp() override { ::setenv("XDG_DATA_HOME", data.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
  // Both values pass through write_json, so quotes or backslashes in them cannot break the
  // arguments.
  static std::string record_args(std::string const& path, std::string const& title) {
    return R"({"document":{"path":)" + records::write_json(path) + R"(,"title":)" + records::write_json(title) + "}}";
  }
  static std::string path_args(std::string const& path) { return R"({"path":)" + records::write_json(path) + "}"; }
  std::string recent_file() { return data / "com.quorbitlab.tolv/recent-documents.json"; }
};

TEST_F(RecentCommands, RecordingNeedsAnOpenOrApprovedDocumentAndAnnouncesTheList) {
  std::string a = docs.write("a.md", "# a\n");
  EXPECT_EQ(h.call("record_recent_document", record_args(a, "A"), "id_one"), err(kRefused));
  // The refusal comes before any write: there is no list file and no event.
  EXPECT_FALSE(std::filesystem::exists(recent_file()));
  EXPECT_TRUE(h.events.sent.empty());

  h.access->approve_open_path(a);
  auto recorded = h.call("record_recent_document", record_args(a, "A"), "id_one");
  ASSERT_TRUE(recorded.ok) << recorded.json;
  EXPECT_TRUE(h.access->open_approved.contains(a));  // left for the following open
  // The broadcast carries the same JSON as the reply, so other windows can update without loading
  // the list.
  EXPECT_EQ(h.events.sent, (std::vector<FakeEvents::Sent>{{"*", "recent_documents_changed", recorded.json}}));
  EXPECT_EQ(h.call("load_recent_documents"), testing::ok(recorded.json));

  // The window's active document needs no approval.
  std::string b = docs.write("b.md", "# b\n");
  // Set directly, bypassing set_active_document, so b must already be in the form resolve_path
  // returns.
  h.access->active["id_two"] = b;
  EXPECT_TRUE(h.call("record_recent_document", record_args(b, "B"), "id_two").ok);
  EXPECT_EQ(h.events.sent.size(), 2u);

  // A failed record announces nothing.
  std::filesystem::remove(b);
  EXPECT_FALSE(h.call("record_recent_document", record_args(b, "B"), "id_two").ok);
  EXPECT_EQ(h.events.sent.size(), 2u);
}

TEST_F(RecentCommands, RemovingAnnouncesEvenWhenNothingChanged) {
  auto removed = h.call("remove_recent_document", path_args("/nowhere/x.md"));
  EXPECT_EQ(removed, testing::ok("[]"));
  EXPECT_EQ(h.events.sent, (std::vector<FakeEvents::Sent>{{"*", "recent_documents_changed", "[]"}}));
}

TEST_F(RecentCommands, OnlyAListedDocumentIsApprovedForOpening) {
  std::string a = docs.write("a.md", "# a\n"), other = docs.write("other.md", "# o\n");
  h.access->approve_open_path(a);
  ASSERT_TRUE(h.call("record_recent_document", record_args(a, "A")).ok);
  // Recording leaves the approval standing. It is used up here so that the one seen below can come
  // only from the command under test.
  h.access->consume_open_approval(a);

  EXPECT_EQ(h.call("approve_recent_document_open", path_args(other), "id_two"), err(kRefused));
  EXPECT_FALSE(h.access->open_approved.contains(other));
  // A different spelling still finds the entry, and the answer is the path in its listed form.
  EXPECT_EQ(h.call("approve_recent_document_open", path_args(docs / "./a.md"), "id_two"),
            testing::ok(records::write_json(a)));
  EXPECT_TRUE(h.access->open_approved.contains(a));

  // The entry is still listed but the file is gone, which gives a file error instead of the
  // refusal.
  std::filesystem::remove(a);
  auto gone = h.call("approve_recent_document_open", path_args(a));
  EXPECT_FALSE(gone.ok);
  EXPECT_NE(gone.json.find("file operation failed: "), std::string::npos) << gone.json;
}

// The page knows a name that is not UTF-8 only by its display text; the body maps it back to the bytes.
TEST_F(RecentCommands, ADocumentWhoseNameIsNotUtf8IsRecordedAndReopened) {
  // A lone 0xE9 byte is not valid UTF-8; the display text below has U+FFFD in its place, and
  // page_forms ties the two together.
  std::string bytes = docs.write("caf\xe9.md", "# c\n");
  std::string text = docs / "caf\xef\xbf\xbd.md";
  h.access->page_forms[text] = bytes;
  h.access->approve_open_path(bytes);

  auto recorded = h.call("record_recent_document", record_args(text, ""), "id_one");
  ASSERT_TRUE(recorded.ok) << recorded.json;
  // The file holds the display text (its strings are UTF-8), the title falls back as for any such name.
  EXPECT_EQ(recorded.json, R"([{"path":)" + records::write_json(text) + R"(,"title":"Untitled.md","last_opened_at":)" +
                               recorded.json.substr(recorded.json.rfind(':') + 1));
  EXPECT_EQ(h.call("load_recent_documents"), testing::ok(recorded.json));

  h.access->consume_open_approval(bytes);
  // The page gets back the text it knows, while the approval is stored for the real bytes.
  EXPECT_EQ(h.call("approve_recent_document_open", path_args(text), "id_two"), testing::ok(records::write_json(text)));
  EXPECT_TRUE(h.access->open_approved.contains(bytes));  // the file itself, not its lookalike name
}

TEST_F(RecentCommands, WithoutApprovalsTheCheckedCommandsAreNotAvailable) {
  testing::Harness bare{bodies};
  // Takes the approvals out of this harness's state after construction; both commands then answer
  // with an error instead of running unchecked.
  bare.state.native_access = nullptr;
  EXPECT_EQ(bare.call("record_recent_document", record_args("/d/a.md", "A")),
            err("command `record_recent_document` is not available in this build"));
  EXPECT_EQ(bare.call("approve_recent_document_open", path_args("/d/a.md")),
            err("command `approve_recent_document_open` is not available in this build"));
}

}  // namespace
}  // namespace tolv::app_entry
