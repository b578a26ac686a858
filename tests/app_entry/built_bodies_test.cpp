/*
 * Runs the built document commands on real files in a temporary folder and checks which window may
 * touch which path. A test puts an approval into the harness, then calls a command as a named
 * window; a successful open or save makes that path the window's active document, which later
 * commands accept without a new approval. Open and image approvals are used up by one call, as is
 * the save approval an export takes, so they have to be given anew.
 */
#include "app_entry/built_bodies.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_entry/harness.hpp"

namespace tolv::app_entry {
namespace {

namespace fs = std::filesystem;
using testing::err;
using testing::Harness;

// One text answers every refused path, whether the approval is absent, used up or another
// window's.
std::string const kRefused = "linked document must stay inside the current document folder";

struct DocumentCommands : ::testing::Test {
  fs::path root;
  // Declared before the harness that is built on it, so it is destroyed after it.
  BuiltCommandBodies bodies;
  std::unique_ptr<Harness> h;

  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters in place, so it needs a string that
    // can be changed.
    std::string tmpl = (fs::temp_directory_path() / "tolv-docs-XXXXXX").string();
    // Resolved to its real path, since the tests compare returned paths with ones built from
    // `root` character by character. A temporary folder reached through a link could differ
    // otherwise.
    root = fs::canonical(::mkdtemp(tmpl.data()));
    h = std::make_unique<Harness>(bodies);
  }
  void TearDown() override { fs::remove_all(root); }

  std::string file(std::string const& name, std::string const& text = "# Title\n") {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned. Binary mode keeps line ends as given.
    std::ofstream(root / name, std::ios::binary) << text;
    return (root / name).string();
  }
  nlohmann::json answer(InvocationReply const& r) {
    EXPECT_TRUE(r.ok) << r.json;
    return nlohmann::json::parse(r.json);
  }
  // `more` is pasted in raw before the closing brace and needs its own leading comma, as in
  // ,"src":"missing.png".
  std::string path_args(std::string const& key, std::string const& path, std::string const& more = "") {
    return "{" + records::write_json(key) + ":" + records::write_json(path) + more + "}";
  }
};

TEST_F(DocumentCommands, OpenUsesTheApprovalUpAndThenWorksAsTheActiveDocument) {
  std::string a = file("a.md");
  h->access->approve_open_path(a);
  auto snapshot = answer(h->call("open_document", path_args("path", a), "id_one"));
  EXPECT_EQ(snapshot["path"], a);
  EXPECT_EQ(snapshot["title"], "a.md");
  EXPECT_FALSE(h->access->open_approved.contains(a));
  EXPECT_TRUE(h->call("open_document", path_args("path", a), "id_one").ok);  // reload, no approval needed
  // The approval was used by the first open, and being active in id_one does not help id_two.
  EXPECT_EQ(h->call("open_document", path_args("path", a), "id_two"), err(kRefused));

  // Deleted after its approval: the read fails, and the approval is gone for a second try.
  std::string b = file("b.md");
  h->access->approve_open_path(b);
  fs::remove(b);
  auto failed = h->call("open_document", path_args("path", b), "id_two");
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.json.find("file operation failed: "), std::string::npos) << failed.json;
  EXPECT_EQ(h->call("open_document", path_args("path", b), "id_two"), err(kRefused));
}

TEST_F(DocumentCommands, SaveNeedsTheActiveDocumentOrThatWindowsApproval) {
  std::string a = file("a.md");
  h->access->approve_open_path(a);
  ASSERT_TRUE(h->call("open_document", path_args("path", a), "id_one").ok);
  auto request = [](std::string const& path) {
    return R"({"request":{"path":)" + records::write_json(path) +
           R"(,"source":"x\n","line_ending":"CRLF","encoding":"Utf8"}})";
  };
  EXPECT_TRUE(h->call("save_document", request(a), "id_one").ok);
  std::ifstream in(a, std::ios::binary);
  // The single line feed of the source is written as CR LF, as line_ending asks.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x\r\n");

  std::string fresh = (root / "new.md").string();
  h->access->save_approved["id_two"].insert(fresh);  // another window's approval does not count
  EXPECT_EQ(h->call("save_document", request(fresh), "id_one"), err(kRefused));
  h->access->save_approved["id_one"].insert(fresh);
  EXPECT_EQ(answer(h->call("save_document", request(fresh), "id_one"))["path"], fresh);
  EXPECT_TRUE(h->call("stat_document", path_args("path", fresh), "id_one").ok);  // now its active document
  // A window has one active document at a time: saving new.md replaced a.md.
  EXPECT_EQ(h->call("stat_document", path_args("path", a), "id_one"), err(kRefused));
}

TEST_F(DocumentCommands, RenderStatAndImageSourcesCheckTheActiveDocument) {
  std::string a = file("a.md");
  // With no path there is nothing to approve, so even a window that has opened nothing gets its
  // rendering.
  auto untitled = answer(h->call("render_markdown", R"({"source":"# Hi"})", "id_any"));
  EXPECT_TRUE(untitled["path"].is_null());
  EXPECT_EQ(untitled["title"], "Untitled.md");
  EXPECT_EQ(h->call("render_markdown", R"({"source":"# Hi","path":)" + records::write_json(a) + "}", "id_one"),
            err(kRefused));
  EXPECT_EQ(h->call("stat_document", path_args("path", a), "id_one"), err(kRefused));
  h->access->approve_open_path(a);
  ASSERT_TRUE(h->call("open_document", path_args("path", a), "id_one").ok);
  EXPECT_EQ(answer(h->call("render_markdown", R"({"source":"# Hi","path":)" + records::write_json(a) + "}",
                           "id_one"))["path"],
            a);
  EXPECT_EQ(answer(h->call("stat_document", path_args("path", a), "id_one"))["exists"], true);
  EXPECT_EQ(h->call("resolve_local_image_source", path_args("documentPath", a, R"(,"src":"missing.png")"), "id_one"),
            testing::ok("null"));
}

TEST_F(DocumentCommands, AnImageApprovalIsUsedOnce) {
  std::string a = file("a.md");
  std::string png = file("pic.png", std::string("\x89PNG\r\n\x1a\n", 8));
  h->access->approve_open_path(a);
  ASSERT_TRUE(h->call("open_document", path_args("path", a), "id_one").ok);
  std::string args = path_args("documentPath", a, R"(,"imagePath":)" + records::write_json(png) + "}");
  // The extra text ends with a brace and path_args adds another; one is removed to leave valid
  // JSON.
  args.pop_back();
  EXPECT_EQ(h->call("insert_image", args, "id_one"), err(kRefused));
  h->access->image_approved.insert(png);
  EXPECT_EQ(answer(h->call("insert_image", args, "id_one"))["markdown"], "![pic](./pic.png)");
  EXPECT_EQ(h->call("insert_image", args, "id_one"), err(kRefused));
}

TEST_F(DocumentCommands, ExportNeedsASaveApprovalAndAnotherTarget) {
  std::string a = file("a.md");
  h->access->approve_open_path(a);
  ASSERT_TRUE(h->call("open_document", path_args("path", a), "id_one").ok);
  std::string args = R"({"request":{"path":)" + records::write_json(a) + R"(,"source_document_path":)" +
                     records::write_json(a) + R"(,"source":"x","line_ending":"LF","encoding":"Utf8"}})";
  // Both paths are equal here, yet the refusal comes first: the approval is checked before the
  // target is compared.
  EXPECT_EQ(h->call("export_markdown_with_embedded_images", args, "id_one"), err(kRefused));
  h->access->save_approved["id_one"].insert(a);
  EXPECT_EQ(h->call("export_markdown_with_embedded_images", args, "id_one"),
            err("export path must be different from the current document"));
  EXPECT_FALSE(h->access->is_save_approved(a, "id_one"));  // used up before the file work
}

TEST(DocumentCommandsWithoutApprovals, AnswerThatTheyAreNotAvailable) {
  BuiltCommandBodies bodies;
  Harness h(bodies);
  // Without the approvals object, opening answers as an unbuilt command does, while rendering
  // without a path still works.
  h.state.native_access.reset();
  EXPECT_EQ(h.call("open_document", R"({"path":"/a.md"})"),
            err("command `open_document` is not available in this build"));
  EXPECT_TRUE(h.call("render_markdown", R"({"source":"x"})").ok);  // no path: nothing to check
}

}  // namespace
}  // namespace tolv::app_entry
