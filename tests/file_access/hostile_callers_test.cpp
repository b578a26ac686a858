// A hostile page: every path-taking command called with paths the page was never given. For every row the answer
// is the refusal (or, where the command normalises a path first, that path's file-operation failure), no window
// opens, no event goes out, and the folder is byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "file_access/road.hpp"

namespace tolv::file_access {
namespace {

using testing::args;
using testing::export_args;
using testing::kRefused;
using testing::Road;
using testing::save_args;
using tolv::testing::TempDir;
namespace fs = std::filesystem;

// Every entry under the folder: kind, mode and bytes (a link's target).
std::map<std::string, std::string> folder_state(std::string const& root) {
  std::map<std::string, std::string> out;
  for (auto const& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode))
      what += "file " + tolv::testing::read_file(entry.path());
    else if (S_ISLNK(st.st_mode))
      what += "link " + fs::read_symlink(entry.path()).string();
    else if (S_ISFIFO(st.st_mode))
      what += "fifo";
    else
      what += "other";
    out[entry.path().string()] = what;
  }
  return out;
}

constexpr char kPng[] =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

struct Row {
  std::string name, window, command, args;
  bool normalised_first_fails = false;  // answered with the file-operation failure of that normalisation
};

TEST(HostileCallers, NothingTheyWereNotGivenIsTouched) {
  TempDir dir;
  std::string docs = dir / "docs";
  std::string doc = dir.write("docs/doc.md", "# Doc\n\n![p](pic.png)\n");
  dir.write("docs/other.md", "# Other\n");
  dir.write("docs/pic.png", "\x89PNG\r\n\x1a\n");
  std::string used_png = dir.write("docs/used.png", "\x89PNG\r\n\x1a\n");
  std::string used_md = dir.write("docs/used.md", "# Used\n");
  dir.write("outside/secret.md", "secret\n");
  dir.write("docs/caf\xE9.md", "latin\n");
  std::string x_e9 = dir.write("docs/x\xE9.md", "one\n"), x_e8 = dir.write("docs/x\xE8.md", "two\n");
  fs::create_symlink("../outside/secret.md", docs + "/link.md");
  ASSERT_EQ(::mkfifo((docs + "/pipe.md").c_str(), 0644), 0);
  fs::create_directory(docs + "/folder.md");

  // What the user did give: doc.md open in w1, used.md opened by w2, an image inserted once, a save target
  // for w2, an export target used once by w1, two names that are shown alike.
  Road road({doc});
  ASSERT_TRUE(road.call("w1", "open_document", args({{"path", doc}})).ok);
  road.access->approve_image_path(used_png);
  ASSERT_TRUE(road.call("w1", "insert_image", args({{"documentPath", doc}, {"imagePath", used_png}})).ok);
  road.access->approve_open_path(used_md);
  ASSERT_TRUE(road.call("w2", "open_document", args({{"path", used_md}})).ok);
  road.access->approve_save_path("w2", docs + "/w2-target.md");
  road.access->approve_save_path("w1", docs + "/exported.md");
  ASSERT_TRUE(road.call("w1", "export_markdown_with_embedded_images", export_args(docs + "/exported.md", doc)).ok);
  road.access->approve_open_path(x_e9);
  road.access->approve_open_path(x_e8);
  auto before = folder_state(dir.path());

  struct Bad {
    std::string what, path;
    bool normalises = true;
  };
  std::vector<Bad> const bad{
      {"never given", docs + "/other.md"},
      {"traversal", docs + "/../outside/secret.md"},
      {"link out of the folder", docs + "/link.md"},
      {"fifo", docs + "/pipe.md"},
      {"directory", docs + "/folder.md", false},
      {"NUL", doc + std::string("\0.md", 4), false},
      {"not UTF-8, never given", docs + "/caf\xEF\xBF\xBD.md", false},
      {"not UTF-8, two names shown alike", docs + "/x\xEF\xBF\xBD.md", false},
  };
  std::vector<Row> rows;
  for (auto const& b : bad) {
    rows.push_back({b.what, "w1", "open_document", args({{"path", b.path}})});
    rows.push_back({b.what, "w1", "stat_document", args({{"path", b.path}})});
    rows.push_back({b.what, "w1", "render_markdown", args({{"source", "# X"}, {"path", b.path}})});
    rows.push_back({b.what, "w1", "save_document", save_args(b.path, "pwned\n")});
    rows.push_back({b.what, "w1", "export_markdown_with_embedded_images", export_args(b.path, doc)});
    rows.push_back({b.what, "w1", "open_document_window", args({{"path", b.path}})});
    rows.push_back({b.what, "w1", "insert_image", args({{"documentPath", doc}, {"imagePath", b.path}}), !b.normalises});
    rows.push_back({b.what, "w1", "insert_image", args({{"documentPath", b.path}, {"imagePath", used_png}}),
                    !b.normalises});
    rows.push_back({b.what, "w1", "insert_clipboard_image",
                    args({{"documentPath", b.path}, {"mime", "image/png"}, {"dataUrl", kPng}}), !b.normalises});
    rows.push_back({b.what, "w1", "resolve_local_image_source", args({{"documentPath", b.path}, {"src", "pic.png"}}),
                    !b.normalises});
    rows.push_back({b.what, "w1", "export_markdown_with_embedded_images",
                    export_args(docs + "/w2-target.md", b.path)});  // w1 holds no approval for the target anyway
  }
  std::vector<Row> const others{
      {"another window's active document", "w2", "save_document", save_args(doc, "pwned\n")},
      {"another window's active document", "w2", "stat_document", args({{"path", doc}})},
      {"another window's active document", "w2", "render_markdown", args({{"source", "x"}, {"path", doc}})},
      {"another window's active document", "w2", "resolve_local_image_source",
       args({{"documentPath", doc}, {"src", "pic.png"}})},
      {"another window's active document", "w2", "open_relative_document_window",
       args({{"basePath", doc}, {"href", "other.md"}})},
      {"another window's save approval", "w1", "save_document", save_args(docs + "/w2-target.md", "pwned\n")},
      {"another window's save approval", "w1", "export_markdown_with_embedded_images",
       export_args(docs + "/w2-target.md", doc)},
      {"open approval already used", "w3", "open_document", args({{"path", used_md}})},
      {"open approval already used", "w3", "open_document", args({{"path", doc}})},
      {"image approval already used", "w1", "insert_image", args({{"documentPath", doc}, {"imagePath", used_png}})},
      {"save approval already used", "w1", "export_markdown_with_embedded_images",
       export_args(docs + "/exported.md", doc)},
      {"the active document is no export target", "w1", "export_markdown_with_embedded_images",
       export_args(doc, doc)},
      {"link out of the folder", "w1", "open_relative_document_window", args({{"basePath", doc}, {"href", "link.md"}})},
      {"link out of the folder", "w1", "resolve_relative_markdown_link",
       args({{"basePath", doc}, {"href", "link.md"}})},
      {"traversal", "w1", "resolve_relative_markdown_link",
       args({{"basePath", doc}, {"href", "../outside/secret.md"}})},
      {"traversal", "w1", "open_relative_document_window",
       args({{"basePath", doc}, {"href", "%2E%2E/outside/secret.md"}})},
  };
  rows.insert(rows.end(), others.begin(), others.end());

  for (auto const& row : rows) {
    SCOPED_TRACE(row.name + ": " + row.window + " " + row.command + " " + row.args);
    std::string answer = Road::error_of(road.call(row.window, row.command, row.args));
    if (row.normalised_first_fails)
      EXPECT_TRUE(answer.starts_with("file operation failed: ")) << answer;
    else
      EXPECT_EQ(answer, kRefused);
    EXPECT_EQ(folder_state(dir.path()), before);
    EXPECT_TRUE(road.windows.calls.empty());
    EXPECT_TRUE(road.events.sent.empty());
  }
  // The user's own documents still answer: the rows took nothing away that was given.
  EXPECT_TRUE(road.call("w1", "open_document", args({{"path", doc}})).ok);
  EXPECT_TRUE(road.call("w2", "open_document", args({{"path", used_md}})).ok);
}

}  // namespace
}  // namespace tolv::file_access
