// The pickers through the real dispatcher and approvals, with a scripted dialog facility.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "file_access/dialog_commands.hpp"
#include "file_access/road.hpp"

namespace tolv::file_access {
namespace {

using testing::args;
using testing::kRefused;
using testing::Road;
using testing::save_args;
using tolv::testing::TempDir;
namespace fs = std::filesystem;

// Answers each dialog with the next scripted outcome; none drops the callback unanswered.
struct ScriptedDialogs final : FileDialogFacility {
  struct Shown {
    DialogKind kind;
    FileDialogRequest request;
    std::string window;
  };
  std::vector<Shown> shown;
  std::deque<std::optional<DialogOutcome>> answers;
  void show(DialogKind kind, FileDialogRequest request, std::string window, DialogDone done) override {
    shown.push_back({kind, request, window});
    auto next = answers.empty() ? std::optional<DialogOutcome>() : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (next) done(*next);
  }
  void pick(std::string path) { answers.push_back(DialogOutcome{DialogOutcome::Kind::Path, std::move(path)}); }
  void cancel() { answers.push_back(DialogOutcome{}); }
};

struct DialogRoad : Road {
  DialogRoad() { state.file_dialogs = dialogs; }
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::string text(std::string_view window, std::string_view command, std::string_view arguments = "{}") {
    return error_of(call(window, command, arguments));
  }
};

std::string page_text(std::string_view path) { return "<ok> " + records::write_json(std::string(path)); }

TEST(Pickers, EachShowsItsOneFilterToTheCallingWindow) {
  DialogRoad road;
  for (char const* command :
       {"pick_markdown_file", "pick_image_file", "pick_import_file", "pick_save_path", "pick_pdf_save_path"}) {
    road.dialogs->cancel();
    EXPECT_EQ(road.text("w7", command), "<ok> null") << command;
  }
  auto& shown = road.dialogs->shown;
  ASSERT_EQ(shown.size(), 5u);
  using V = std::vector<std::string>;
  EXPECT_EQ(shown[0].request.filter->name, "Markdown");
  EXPECT_EQ(shown[0].request.filter->extensions, (V{"md", "markdown", "mdown", "mkd"}));
  EXPECT_EQ(shown[1].request.filter->name, "Image");
  EXPECT_EQ(shown[1].request.filter->extensions, (V{"png", "jpg", "jpeg", "gif", "webp"}));
  EXPECT_EQ(shown[2].request.filter->name, "Documents");
  EXPECT_EQ(shown[2].request.filter->extensions, (V{"pdf", "doc", "docx", "hwp", "hwpx", "ppt", "pptx", "xls", "xlsx",
                                                    "png", "jpg", "jpeg", "webp", "bmp", "tif", "tiff"}));
  EXPECT_EQ(shown[3].request.filter->name, "Markdown");
  EXPECT_EQ(shown[3].request.filter->extensions, V{"md"});
  EXPECT_EQ(shown[4].request.filter->name, "PDF");
  EXPECT_EQ(shown[4].request.filter->extensions, V{"pdf"});
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(shown[i].window, "w7");
    EXPECT_EQ(shown[i].kind, i < 3 ? DialogKind::Open : DialogKind::Save);
    EXPECT_FALSE(shown[i].request.starting_folder || shown[i].request.file_name) << i;
  }
}

TEST(Pickers, ACancelledDialogApprovesNothing) {
  TempDir dir;
  std::string doc = dir.write("a.md", "# A\n");
  DialogRoad road;
  road.dialogs->cancel();
  EXPECT_EQ(road.text("w1", "pick_markdown_file"), "<ok> null");
  EXPECT_EQ(road.text("w1", "open_document", args({{"path", doc}})), kRefused);
  road.dialogs->cancel();
  EXPECT_EQ(road.text("w1", "pick_save_path", args({{"defaultPath", doc}})), "<ok> null");
  EXPECT_EQ(road.text("w1", "save_document", save_args(doc, "x")), kRefused);
  EXPECT_EQ(tolv::testing::read_file(doc), "# A\n");
}

TEST(Pickers, AnOpenPickApprovesTheNormalisedPathForOpeningOnly) {
  TempDir dir;
  std::string doc = dir.write("real/a.md", "# A\n");
  fs::create_directory_symlink(dir / "real", dir / "link");
  DialogRoad road;
  road.dialogs->pick(dir / "link/a.md");
  EXPECT_EQ(road.text("w1", "pick_markdown_file"), page_text(doc));
  EXPECT_FALSE(road.access->is_save_approved(resolve_path(doc), "w1"));
  EXPECT_FALSE(road.access->ensure_image_approved(doc));
  // Another window may open it too (open approvals are application-wide), once.
  EXPECT_TRUE(road.call("w2", "open_document", args({{"path", doc}})).ok);
  EXPECT_EQ(road.text("w3", "open_document", args({{"path", doc}})), kRefused);
}

TEST(Pickers, ChecksOfWhatWasChosen) {
  TempDir dir;
  struct Case {
    char const* command;
    char const* file;
    char const* outcome;  // "approved" or the error text
  };
  for (Case c : {Case{"pick_markdown_file", "notes.txt", "path is not a supported Markdown file"},
                 Case{"pick_markdown_file", "Notes.MARKDOWN", "approved"},
                 Case{"pick_import_file", "notes.txt", "path is not a supported Markdown file"},
                 Case{"pick_import_file", "scan.TIFF", "approved"},
                 Case{"pick_import_file", "photo.bmp", "approved"},
                 Case{"pick_image_file", "photo.bmp", "unsupported image type"},
                 Case{"pick_image_file", "photo.JPEG", "approved"}}) {
    DialogRoad road;
    std::string path = dir.write(c.file, "x");
    road.dialogs->pick(path);
    std::string got = road.text("w1", c.command);
    std::string_view command = c.command;
    bool approved = command == "pick_import_file"  ? road.access->ensure_import_approved(path).has_value()
                    : command == "pick_image_file" ? road.access->ensure_image_approved(path).has_value()
                                                   : road.access->ensure_open_allowed(path, "w9").has_value();
    if (std::string_view(c.outcome) == "approved") {
      EXPECT_EQ(got, page_text(path)) << c.command << " " << c.file;
      EXPECT_TRUE(approved) << c.command << " " << c.file;
    } else {
      EXPECT_EQ(got, c.outcome) << c.command << " " << c.file;
      EXPECT_FALSE(approved) << c.command << " " << c.file;
    }
  }
}

TEST(Pickers, APathThatVanishesIsRefusedWithTheFileError) {
  TempDir dir;
  std::string gone = dir / "gone.md";
  DialogRoad road;
  road.dialogs->pick(gone);
  EXPECT_EQ(road.text("w1", "pick_markdown_file"), "file operation failed: No such file or directory (os error 2)");
  EXPECT_EQ(road.text("w1", "open_document", args({{"path", gone}})), kRefused);
  // Picked, then removed before the page opens it: the read fails, and the approval is used up.
  std::string doc = dir.write("b.md", "# B\n");
  road.dialogs->pick(doc);
  EXPECT_EQ(road.text("w1", "pick_markdown_file"), page_text(doc));
  fs::remove(doc);
  EXPECT_EQ(road.text("w1", "open_document", args({{"path", doc}})),
            "file operation failed: No such file or directory (os error 2)");
  dir.write("b.md", "# B again\n");
  EXPECT_EQ(road.text("w1", "open_document", args({{"path", doc}})), kRefused);
}

TEST(SavePickers, TheTypedNameIsApprovedAsTypedForTheCallingWindowOnly) {
  TempDir dir;
  std::string typed = dir / "notes";
  DialogRoad road;
  road.dialogs->pick(typed);
  EXPECT_EQ(road.text("w1", "pick_save_path"), page_text(typed));
  EXPECT_TRUE(road.access->is_save_approved(resolve_path(typed), "w1"));
  EXPECT_FALSE(road.access->is_save_approved(resolve_path(typed + ".md"), "w1"));
  EXPECT_FALSE(road.access->is_save_approved(resolve_path(typed), "w2"));
  // The whole road: picked in w1, saved by w1 once; w2 never.
  std::string doc = dir / "new.md";
  road.dialogs->pick(doc);
  EXPECT_EQ(road.text("w1", "pick_save_path"), page_text(doc));
  EXPECT_EQ(road.text("w2", "save_document", save_args(doc, "x")), kRefused);
  EXPECT_TRUE(road.call("w1", "save_document", save_args(doc, "# N\n")).ok);
  EXPECT_EQ(tolv::testing::read_file(doc), "# N\n");
  EXPECT_FALSE(fs::exists(typed));
}

TEST(SavePickers, ThePdfPickerMakesTheExtensionPdfAndApprovesTheAnswer) {
  struct Case {
    char const* chosen;
    char const* answered;
  };
  for (Case c : {Case{"/docs/report.txt", "/docs/report.pdf"}, Case{"/docs/REPORT.PDF", "/docs/REPORT.PDF"},
                 Case{"/docs/Report.pdf", "/docs/Report.pdf"}, Case{"/docs/notes", "/docs/notes.pdf"},
                 Case{"/docs/archive.tar.gz", "/docs/archive.tar.pdf"}, Case{"/docs/memo.", "/docs/memo.pdf"},
                 Case{"/docs/.hidden", "/docs/.hidden.pdf"}, Case{"/docs/a.pdfx", "/docs/a.pdf"},
                 Case{"/docs/caf\xE9.p\xE9" "f", "/docs/caf\xEF\xBF\xBD.pdf"}}) {
    DialogRoad road;
    road.dialogs->pick(c.chosen);
    EXPECT_EQ(road.text("w1", "pick_pdf_save_path"), page_text(c.answered)) << c.chosen;
    EXPECT_EQ(road.access->is_save_approved(resolve_path(c.chosen), "w1"),
              std::string_view(c.chosen) == c.answered) << c.chosen;
  }
  for (char const* nameless : {"/docs/..", "/"}) {
    DialogRoad road;
    road.dialogs->pick(nameless);
    EXPECT_EQ(road.text("w1", "pick_pdf_save_path"), "PDF export target must use a .pdf extension.") << nameless;
  }
}

TEST(SavePickers, AnApprovedPdfTargetIsTheAnsweredOne) {
  DialogRoad road;
  road.dialogs->pick("/docs/report.txt");
  EXPECT_EQ(road.text("w1", "pick_pdf_save_path"), page_text("/docs/report.pdf"));
  EXPECT_TRUE(road.access->is_save_approved(resolve_path("/docs/report.pdf"), "w1"));
  EXPECT_FALSE(road.access->is_save_approved(resolve_path("/docs/report.txt"), "w1"));
  EXPECT_FALSE(road.access->is_save_approved(resolve_path("/docs/report.pdf"), "w2"));
}

TEST(SavePickers, TheDefaultPathSetsTheStartingFolderAndName) {
  TempDir dir;
  dir.write("docs/a.md", "x");
  std::string docs = dir / "docs";
  struct Case {
    std::string default_path;
    std::optional<std::string> folder, name;
  };
  for (Case const& c : {Case{docs, docs, {}}, Case{docs + "/", docs, {}}, Case{docs + "/a.md", docs, "a.md"},
                        Case{docs + "/missing.md", docs, "missing.md"}, Case{dir / "docs//./a.md", docs, "a.md"},
                        Case{"a.md", {}, "a.md"}, Case{"./a.md", {}, "a.md"}, Case{"", {}, {}}, Case{"/", "/", {}},
                        Case{"/x.md", "/", "x.md"}, Case{docs + "/..", docs + "/..", {}},
                        Case{docs + "/caf\xE9.md", docs, "caf\xEF\xBF\xBD.md"}}) {
    for (char const* command : {"pick_save_path", "pick_pdf_save_path"}) {
      DialogRoad road;
      road.dialogs->cancel();
      EXPECT_EQ(road.text("w1", command, args({{"defaultPath", c.default_path}})), "<ok> null");
      ASSERT_EQ(road.dialogs->shown.size(), 1u);
      auto const& request = road.dialogs->shown[0].request;
      EXPECT_EQ(request.starting_folder, c.folder) << command << " " << c.default_path;
      EXPECT_EQ(request.file_name, c.name) << command << " " << c.default_path;
    }
  }
}

TEST(Pickers, RunnerFailuresAndUrls) {
  TempDir dir;
  std::string doc = dir.write("a b.md", "# A\n");
  struct Texts {
    char const* command;
    char const* dropped;
    char const* unresolved;
  };
  // Each picker answers its dialog's own failure text.
  for (auto const& t : {Texts{"pick_markdown_file", "Open dialog closed before returning a path.",
                              "Could not resolve selected file path."},
                        Texts{"pick_image_file", "Open dialog closed before returning a path.",
                              "Could not resolve selected file path."},
                        Texts{"pick_import_file", "Open dialog closed before returning a path.",
                              "Could not resolve selected file path."},
                        Texts{"pick_save_path", "Save dialog closed before returning a path.",
                              "Could not resolve selected save path."},
                        Texts{"pick_pdf_save_path", "Save dialog closed before returning a path.",
                              "Could not resolve selected save path."}}) {
    DialogRoad road;
    road.dialogs->answers.push_back(std::nullopt);  // the facility could not show a dialog
    EXPECT_EQ(road.text("w1", t.command), t.dropped) << t.command;
    road.dialogs->answers.push_back(DialogOutcome{DialogOutcome::Kind::Url, "sftp://host/a.md"});
    EXPECT_EQ(road.text("w1", t.command), t.unresolved) << t.command;
  }
  DialogRoad road;
  // A file URL is a local path.
  road.dialogs->answers.push_back(DialogOutcome{DialogOutcome::Kind::Url, "file://" + dir.path() + "/a%20b.md"});
  EXPECT_EQ(road.text("w1", "pick_markdown_file"), page_text(doc));
}

TEST(Runners, OutcomeTexts) {
  ScriptedDialogs dialogs;
  dialogs.answers.push_back(std::nullopt);
  EXPECT_EQ(run_file_dialog(dialogs, DialogKind::Open, {}, "w").error(), "Open dialog closed before returning a path.");
  dialogs.answers.push_back(std::nullopt);
  EXPECT_EQ(run_file_dialog(dialogs, DialogKind::Folder, {}, "w").error(),
            "Folder dialog closed before returning a path.");
  for (auto [kind, text] : {std::pair{DialogKind::Open, "Could not resolve selected file path."},
                            std::pair{DialogKind::Save, "Could not resolve selected save path."},
                            std::pair{DialogKind::Folder, "Could not resolve selected folder path."}}) {
    dialogs.answers.push_back(DialogOutcome{DialogOutcome::Kind::Url, "https://example.invalid/a.md"});
    EXPECT_EQ(run_file_dialog(dialogs, kind, {}, "w").error(), text);
  }
  for (auto [url, path] : {std::pair<std::string, std::optional<std::string>>{"file:///a/b%20c.md", "/a/b c.md"},
                           {"FILE://localhost/x", "/x"}, {"file://host/x", std::nullopt},
                           {"file:///a%00b", std::nullopt}, {"file:relative", std::nullopt}})
    EXPECT_EQ(local_path_from_url(url), path) << url;
}

TEST(Pickers, WithoutAFacilityTheyAreNotAvailable) {
  Road road;
  EXPECT_EQ(Road::error_of(road.call("w1", "pick_markdown_file", "{}")),
            "command `pick_markdown_file` is not available in this build");
}

}  // namespace
}  // namespace tolv::file_access
