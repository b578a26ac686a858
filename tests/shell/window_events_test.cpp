#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/window_events.hpp"
#include "support/path_keys.hpp"

namespace tolv::shell {
namespace {

namespace fs = std::filesystem;

class RecordingAccess final : public app_entry::NativeAccess {
 public:
  std::vector<std::string> opened, imported;
  void approve_open_path(std::string_view p) override { opened.emplace_back(p); }
  void approve_import_path(std::string_view p) override { imported.emplace_back(p); }
  // The remaining overrides exist to satisfy the interface. They succeed or do nothing, and record
  // nothing.
  AppResult<void> ensure_open_allowed(std::string_view, std::string_view) override { return {}; }
  AppResult<std::string> approve_relative_link_target(std::string_view, std::string_view, std::string_view) override {
    return std::string();
  }
  void revoke_open_approvals(std::vector<std::string> const&) override {}
  void revoke_import_approvals(std::vector<std::string> const&) override {}
};

class RecordingFileBrowser final : public app_entry::FileBrowserState {
 public:
  std::vector<std::string> released;
  void release_file_browser_window(std::string_view label) override { released.emplace_back(label); }
};

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/tolv-drop-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string touch(std::string const& name) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path / name) << "x";
    return (path / name).string();
  }
};

TEST(WindowEvents, DropsApproveDocumentsForOpeningAndImportsForImport) {
  TempDir dir;
  std::string doc = dir.touch("a.md");
  std::string report = dir.touch("Report.PDF");
  std::string notes = dir.touch("notes.txt");
  fs::create_directory(dir.path / "folder.md");
  std::string gone = (dir.path / "gone.md").string();
  // This spells the same file with an extra "/./" in the middle, so it differs from doc as text
  // until it is normalised.
  std::string doc_again = (dir.path / "." / "a.md").string();
  std::string missing_pdf = (dir.path / "missing.docx").string();

  RecordingAccess access;
  approve_dropped_paths(access, {doc, report, notes, (dir.path / "folder.md").string(), gone, doc_again, missing_pdf});
  // One opening approval for the document (dropped twice in two forms), in its normalised form.
  EXPECT_EQ(access.opened, std::vector<std::string>{*normalize_path(doc)});
  // Import approvals go to importable files as they were dropped; the document is not among them.
  EXPECT_EQ(access.imported, (std::vector<std::string>{report, missing_pdf}));
}

TEST(WindowEvents, NothingDroppedNothingApproved) {
  RecordingAccess access;
  approve_dropped_paths(access, {});
  EXPECT_TRUE(access.opened.empty());
  EXPECT_TRUE(access.imported.empty());
}

TEST(WindowEvents, DestroyedWindowEndsItsFileBrowserSession) {
  RecordingFileBrowser browser;
  release_window(&browser, "id_0123456789abcde");
  release_window(nullptr, "main");  // a build without the file browser
  // The single entry also shows that the call with a null browser returned without doing anything
  // here.
  EXPECT_EQ(browser.released, std::vector<std::string>{"id_0123456789abcde"});
}

}  // namespace
}  // namespace tolv::shell
