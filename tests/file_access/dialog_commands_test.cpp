// The pickers through the real dispatcher and approvals, with a scripted dialog facility.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <tuple>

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
  // A copy of one call's arguments, kept so that a test can check after the command what was asked
  // for and for which window.
  struct Shown {
    DialogKind kind;
    FileDialogRequest request;
    std::string window;
  };
  std::vector<Shown> shown;
  // The outer optional tells two silences apart: an empty slot means the callback is not called at
  // all, while a default DialogOutcome, as cancel() pushes it, is a callback that reports no
  // choice.
  std::deque<std::optional<DialogOutcome>> answers;
  void show(DialogKind kind, FileDialogRequest request, std::string window, DialogDone done) override {
    shown.push_back({kind, request, window});
    // The front is copied before it is popped, because the pop destroys it. An empty queue acts
    // like a scripted nullopt, so a dialog the test did not plan for ends as a dropped callback
    // instead of reading from an empty deque.
    auto next = answers.empty() ? std::optional<DialogOutcome>() : answers.front();
    if (!answers.empty()) answers.pop_front();
    // The callback runs inside show itself, so an answer needs no event loop. With no answer, done
    // is destroyed uncalled when show returns, and the command has to notice that by itself.
    if (next) done(*next);
  }
  // Replace questions: each asked path, answered by the next scripted reply (none: dropped unanswered).
  std::vector<std::pair<std::string, std::string>> asked;  // path, window
  // Follows the same queue rule as answers: one slot for one question, and a missing slot counts
  // as a dropped callback.
  std::deque<std::optional<bool>> replies;
  void ask_replace(std::string path, std::string window, ReplaceDone done) override {
    // Recorded before the reply is looked up, so a question that gets no answer still shows in
    // asked.
    asked.emplace_back(path, window);
    auto next = replies.empty() ? std::optional<bool>() : replies.front();
    if (!replies.empty()) replies.pop_front();
    if (next) done(*next);
  }
  // Answers are queued before the command is called and used up in the order they were pushed, one
  // for one dialog.
  void pick(std::string path) { answers.push_back(DialogOutcome{DialogOutcome::Kind::Path, std::move(path)}); }
  void cancel() { answers.push_back(DialogOutcome{}); }
};

// A Road whose state points at the scripted facility. The test and the state share one object, so
// answers pushed through dialogs reach the commands, and what was shown can be read back
// afterwards.
struct DialogRoad : Road {
  // Member initialisers run before the constructor body, so dialogs already holds its object here
  // although it is declared below.
  DialogRoad() { state.file_dialogs = dialogs; }
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  // Folds a reply into one string: the bare error text on failure, or "<ok> " and the JSON on
  // success. One comparison then covers both whether a command succeeded and what it answered.
  std::string text(std::string_view window, std::string_view command, std::string_view arguments = "{}") {
    return error_of(call(window, command, arguments));
  }
};

// The path goes through the JSON writer so that its quotes and escapes match those in the reply,
// whatever characters the temporary folder's name contains.
std::string page_text(std::string_view path) { return "<ok> " + records::write_json(std::string(path)); }

TEST(Pickers, EachShowsItsOneFilterToTheCallingWindow) {
  DialogRoad road;
  // The order of this list fixes the indexes used below: 0 to 2 are the open pickers, 3 and 4 the
  // save pickers.
  for (char const* command :
       {"pick_markdown_file", "pick_image_file", "pick_import_file", "pick_save_path", "pick_pdf_save_path"}) {
    road.dialogs->cancel();
    EXPECT_EQ(road.text("w7", command), "<ok> null") << command;
  }
  auto& shown = road.dialogs->shown;
  // An assertion that stops the test, because the lines below index shown up to 4 and would read
  // past its end if a dialog were missing.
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
  // Narrower than the open picker, which offers four Markdown extensions: a save suggests just md,
  // though other Markdown names can still be typed.
  EXPECT_EQ(shown[3].request.filter->extensions, V{"md"});
  EXPECT_EQ(shown[4].request.filter->name, "PDF");
  EXPECT_EQ(shown[4].request.filter->extensions, V{"pdf"});
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(shown[i].window, "w7");
    EXPECT_EQ(shown[i].kind, i < 3 ? DialogKind::Open : DialogKind::Save);
    // The commands were called with empty arguments, so without a defaultPath neither a folder nor
    // a name may reach the dialog.
    EXPECT_FALSE(shown[i].request.starting_folder || shown[i].request.file_name) << i;
  }
}

TEST(Pickers, ACancelledDialogApprovesNothing) {
  TempDir dir;
  std::string doc = dir.write("a.md", "# A\n");
  DialogRoad road;
  road.dialogs->cancel();
  EXPECT_EQ(road.text("w1", "pick_markdown_file"), "<ok> null");
  // The file exists and is Markdown, so the refusal can come only from the missing approval.
  EXPECT_EQ(road.text("w1", "open_document", args({{"path", doc}})), kRefused);
  road.dialogs->cancel();
  // The default path names a real file here. It is a suggestion for the dialog and must not turn
  // into an approval when the user cancels.
  EXPECT_EQ(road.text("w1", "pick_save_path", args({{"defaultPath", doc}})), "<ok> null");
  EXPECT_EQ(road.text("w1", "save_document", save_args(doc, "x")), kRefused);
  // A refused save must also leave the file's bytes alone, which the error text by itself would
  // not show.
  EXPECT_EQ(tolv::testing::read_file(doc), "# A\n");
}

TEST(Pickers, AnOpenPickApprovesTheNormalisedPathForOpeningOnly) {
  TempDir dir;
  std::string doc = dir.write("real/a.md", "# A\n");
  // link/a.md and real/a.md are now two spellings of one file. The pick uses the first and the
  // answer must be the second, so that later checks compare the resolved path.
  fs::create_directory_symlink(dir / "real", dir / "link");
  DialogRoad road;
  road.dialogs->pick(dir / "link/a.md");
  EXPECT_EQ(road.text("w1", "pick_markdown_file"), page_text(doc));
  // Approvals are kept apart by purpose: a file picked for opening may not be overwritten by a
  // save, nor read as an image.
  EXPECT_FALSE(road.access->is_save_approved(resolve_path(doc), "w1"));
  EXPECT_FALSE(road.access->ensure_image_approved(doc));
  // Another window may open it too (open approvals are application-wide), once.
  EXPECT_TRUE(road.call("w2", "open_document", args({{"path", doc}})).ok);
  // The open in w2 used the approval up, so a third window comes too late even though nothing
  // about the file has changed.
  EXPECT_EQ(road.text("w3", "open_document", args({{"path", doc}})), kRefused);
}

TEST(Pickers, ChecksOfWhatWasChosen) {
  TempDir dir;
  struct Case {
    char const* command;
    char const* file;
    char const* outcome;  // "approved" or the error text
  };
  // The extension is compared without regard to case, so Notes.MARKDOWN, scan.TIFF and photo.JPEG
  // pass. photo.bmp stands in two rows because the import picker takes bmp and the image picker
  // does not. The import picker refuses notes.txt with the same Markdown wording as the Markdown
  // picker.
  for (Case c : {Case{"pick_markdown_file", "notes.txt", "path is not a supported Markdown file"},
                 Case{"pick_markdown_file", "Notes.MARKDOWN", "approved"},
                 Case{"pick_import_file", "notes.txt", "path is not a supported Markdown file"},
                 Case{"pick_import_file", "scan.TIFF", "approved"},
                 Case{"pick_import_file", "photo.bmp", "approved"},
                 Case{"pick_image_file", "photo.bmp", "unsupported image type"},
                 Case{"pick_image_file", "photo.JPEG", "approved"}}) {
    // A new road for each case, so that an approval left by one row cannot make a later one pass.
    DialogRoad road;
    std::string path = dir.write(c.file, "x");
    road.dialogs->pick(path);
    std::string got = road.text("w1", c.command);
    std::string_view command = c.command;
    // Asks for the kind of approval that belongs to the command. The open check uses w9 although
    // w1 picked the file, since an open approval is not tied to the window that obtained it.
    bool approved = command == "pick_import_file"  ? road.access->ensure_import_approved(path).has_value()
                    : command == "pick_image_file" ? road.access->ensure_image_approved(path).has_value()
                                                   : road.access->ensure_open_allowed(path, "w9").has_value();
    if (std::string_view(c.outcome) == "approved") {
      EXPECT_EQ(got, page_text(path)) << c.command << " " << c.file;
      EXPECT_TRUE(approved) << c.command << " " << c.file;
    } else {
      EXPECT_EQ(got, c.outcome) << c.command << " " << c.file;
      // The error text is not enough: a refused choice must also leave no approval that another
      // command could use.
      EXPECT_FALSE(approved) << c.command << " " << c.file;
    }
  }
}

TEST(Pickers, APathThatVanishesIsRefusedWithTheFileError) {
  TempDir dir;
  // This builds a path without creating a file, so the picker is handed a name that does not
  // resolve.
  std::string gone = dir / "gone.md";
  DialogRoad road;
  road.dialogs->pick(gone);
  EXPECT_EQ(road.text("w1", "pick_markdown_file"), "file operation failed: No such file or directory (os error 2)");
  // The failed pick left no approval behind: this is the refusal for an unapproved path, not a
  // second file error.
  EXPECT_EQ(road.text("w1", "open_document", args({{"path", gone}})), kRefused);
  // Picked, then removed before the page opens it: the read fails, and the approval is used up.
  std::string doc = dir.write("b.md", "# B\n");
  road.dialogs->pick(doc);
  EXPECT_EQ(road.text("w1", "pick_markdown_file"), page_text(doc));
  fs::remove(doc);
  EXPECT_EQ(road.text("w1", "open_document", args({{"path", doc}})),
            "file operation failed: No such file or directory (os error 2)");
  // The file is put back so that a read would succeed again. The refusal that follows then proves
  // that the failed open spent the approval.
  dir.write("b.md", "# B again\n");
  EXPECT_EQ(road.text("w1", "open_document", args({{"path", doc}})), kRefused);
}

TEST(SavePickers, TheNameIsApprovedForTheCallingWindowOnly) {
  TempDir dir;
  std::string doc = dir / "new.md";
  DialogRoad road;
  road.dialogs->pick(doc);
  // No file exists at new.md yet. A save pick has to accept such a name, whereas an open pick of a
  // missing file fails.
  EXPECT_EQ(road.text("w1", "pick_save_path"), page_text(doc));
  EXPECT_TRUE(road.access->is_save_approved(resolve_path(doc), "w1"));
  EXPECT_FALSE(road.access->is_save_approved(resolve_path(doc), "w2"));
  // The whole road: picked in w1, saved by w1 once; w2 never.
  EXPECT_EQ(road.text("w2", "save_document", save_args(doc, "x")), kRefused);
  EXPECT_TRUE(road.call("w1", "save_document", save_args(doc, "# N\n")).ok);
  EXPECT_EQ(tolv::testing::read_file(doc), "# N\n");
  // new.md already ends in a Markdown extension, so the name stays as picked and there is nothing
  // to ask beyond the dialog's own question.
  EXPECT_TRUE(road.dialogs->asked.empty());
}

// A name typed without a Markdown extension gets ".md"; the dialog asked about the name as typed, so a file at the
// new name is replaced only after a question of its own.
TEST(SavePickers, ANameWithoutMdGetsItAndAFileThereIsReplacedOnlyAfterAQuestion) {
  // Each row gives the typed name, the answer and whether a question is due. The extension is
  // appended, not swapped: notes.txt becomes notes.txt.md and archive.tar.gz becomes
  // archive.tar.gz.md. Notes.MARKDOWN counts as Markdown already and keeps its spelling.
  struct Case {
    char const* typed;
    char const* answered;      // nullptr: null, nothing approved
    bool exists;               // a file stands at the answered name
    std::optional<bool> reply;  // the scripted answer to a question, none: no question expected
  } cases[] = {
      {"notes", "notes.md", false, std::nullopt},
      {"notes", "notes.md", true, true},
      {"notes", nullptr, true, false},
      {"notes.txt", "notes.txt.md", false, std::nullopt},
      {"notes.md", "notes.md", true, std::nullopt},  // the dialog's own question was about this very name
      {"Notes.MARKDOWN", "Notes.MARKDOWN", true, std::nullopt},
      {"archive.tar.gz", "archive.tar.gz.md", true, true},
  };
  for (auto const& c : cases) {
    TempDir dir;
    std::string typed = dir / c.typed;
    // In the row with no answer, target is the name that would have been approved: notes gives
    // notes.md. The checks below need it to show that the file there was spared.
    std::string target = dir / (c.answered ? std::string(c.answered) : std::string(c.typed) + ".md");
    if (c.exists) dir.write(fs::path(target).filename().string(), "# kept\n");
    DialogRoad road;
    road.dialogs->pick(typed);
    // In rows without a reply the queue stays empty, so an unexpected question would be dropped
    // unanswered, and it would still be listed in asked.
    if (c.reply) road.dialogs->replies.push_back(*c.reply);
    EXPECT_EQ(road.text("w1", "pick_save_path"), c.answered ? page_text(target) : "<ok> null") << c.typed;
    using Asked = std::vector<std::pair<std::string, std::string>>;
    // The question must name the file that would be replaced, not the typed text: for notes it is
    // the full path of notes.md, asked in the window that called the command.
    EXPECT_EQ(road.dialogs->asked, c.reply ? (Asked{{target, "w1"}}) : Asked{}) << c.typed;
    EXPECT_EQ(road.access->is_save_approved(resolve_path(target), "w1"), c.answered != nullptr) << c.typed;
    // When the name was changed, the approval moves to the new name and does not cover the typed
    // one as well.
    if (typed != target) EXPECT_FALSE(road.access->is_save_approved(resolve_path(typed), "w1")) << c.typed;
    if (!c.answered) {
      // After a "no" the save is refused and the file keeps its text. The loop goes on from here
      // because the rest of the body expects a save that succeeds.
      EXPECT_EQ(road.text("w1", "save_document", save_args(target, "x")), kRefused);
      EXPECT_EQ(tolv::testing::read_file(target), "# kept\n");
      continue;
    }
    // The answered name saves: no bare failure.
    EXPECT_TRUE(road.call("w1", "save_document", save_args(target, "# N\n")).ok) << c.typed;
    EXPECT_EQ(tolv::testing::read_file(target), "# N\n") << c.typed;
    // Checks that the save went to the changed name alone and left no second file under the name
    // as typed.
    if (typed != target) EXPECT_FALSE(fs::exists(typed)) << c.typed;
  }
  // A question that cannot be asked is a no.
  TempDir dir;
  dir.write("notes.md", "# kept\n");
  DialogRoad road;
  road.dialogs->pick(dir / "notes");
  // A nullopt reply makes ask_replace return without calling done, unlike the scripted false
  // above, which is an answer.
  road.dialogs->replies.push_back(std::nullopt);
  EXPECT_EQ(road.text("w1", "pick_save_path"), "<ok> null");
  EXPECT_FALSE(road.access->is_save_approved(resolve_path(dir / "notes.md"), "w1"));
}

// The PDF picker's overwrite question must be about the file written: a chosen name whose extension was changed
// is asked about again when a file stands at the new name.
TEST(SavePickers, APdfNameThatWasChangedIsAskedAboutWhenItExists) {
  // Here the last extension is swapped, not added to: a.tar.gz becomes a.tar.pdf. A name that
  // already ends in pdf in any case, such as REPORT.PDF, stays as it is and needs no second
  // question.
  struct Case {
    char const* chosen;
    char const* written;
    std::optional<bool> reply;  // none: no question expected
    bool approved;
  } cases[] = {
      {"report", "report.pdf", true, true},
      {"report", "report.pdf", false, false},
      {"a.tar.gz", "a.tar.pdf", false, false},
      {"a.tar.gz", "a.tar.pdf", true, true},
      {"report.pdf", "report.pdf", std::nullopt, true},  // the dialog asked about this name itself
      {"REPORT.PDF", "REPORT.PDF", std::nullopt, true},
  };
  for (auto const& c : cases) {
    TempDir dir;
    // A file stands at the written name in every row, so whether a question is due depends only on
    // whether the name was changed.
    dir.write(c.written, "%PDF kept");
    std::string chosen = dir / c.chosen, written = dir / c.written;
    DialogRoad road;
    road.dialogs->pick(chosen);
    if (c.reply) road.dialogs->replies.push_back(*c.reply);
    EXPECT_EQ(road.text("w1", "pick_pdf_save_path"), c.approved ? page_text(written) : "<ok> null") << c.chosen;
    using Asked = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(road.dialogs->asked, c.reply ? (Asked{{written, "w1"}}) : Asked{}) << c.chosen;
    // With the answer false, the command gives null and the existing PDF has no save approval, so
    // a later export cannot reach it.
    EXPECT_EQ(road.access->is_save_approved(resolve_path(written), "w1"), c.approved) << c.chosen;
  }
  // Nothing at the new name: no question.
  TempDir dir;
  DialogRoad road;
  road.dialogs->pick(dir / "report");
  EXPECT_EQ(road.text("w1", "pick_pdf_save_path"), page_text(dir / "report.pdf"));
  EXPECT_TRUE(road.dialogs->asked.empty());
}

TEST(SavePickers, ThePdfPickerMakesTheExtensionPdfAndApprovesTheAnswer) {
  struct Case {
    char const* chosen;
    char const* answered;
  };
  // Only the part after the last dot is replaced. The bare dot of memo. counts as an empty
  // extension, while the leading dot of .hidden belongs to the name. In the last row the bad byte
  // in the stem becomes U+FFFD and the one in the extension goes away with it. That literal is
  // split because a hex escape would otherwise take the following f as another digit.
  for (Case c : {Case{"/docs/report.txt", "/docs/report.pdf"}, Case{"/docs/REPORT.PDF", "/docs/REPORT.PDF"},
                 Case{"/docs/Report.pdf", "/docs/Report.pdf"}, Case{"/docs/notes", "/docs/notes.pdf"},
                 Case{"/docs/archive.tar.gz", "/docs/archive.tar.pdf"}, Case{"/docs/memo.", "/docs/memo.pdf"},
                 Case{"/docs/.hidden", "/docs/.hidden.pdf"}, Case{"/docs/a.pdfx", "/docs/a.pdf"},
                 Case{"/docs/caf\xE9.p\xE9" "f", "/docs/caf\xEF\xBF\xBD.pdf"}}) {
    DialogRoad road;
    road.dialogs->pick(c.chosen);
    EXPECT_EQ(road.text("w1", "pick_pdf_save_path"), page_text(c.answered)) << c.chosen;
    // The chosen path is approved exactly when it equals the answer, as with REPORT.PDF. For
    // report.txt the two differ, so the chosen path must stay unapproved.
    EXPECT_EQ(road.access->is_save_approved(resolve_path(c.chosen), "w1"),
              std::string_view(c.chosen) == c.answered) << c.chosen;
  }
  // Neither path ends in a file name that could be given an extension, so the command fails
  // instead of making up a name.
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
  // The window rule holds for a changed name too: the approval for report.pdf belongs to w1, which
  // ran the picker.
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
  // An existing directory is taken whole as the starting folder. Otherwise the last part becomes
  // the name and the rest the folder, whether or not the file exists, as missing.md shows. A
  // relative a.md has no folder to offer. Doubled slashes and single dots are dropped, but a
  // trailing .. stays in the folder and gives no name.
  for (Case const& c : {Case{docs, docs, {}}, Case{docs + "/", docs, {}}, Case{docs + "/a.md", docs, "a.md"},
                        Case{docs + "/missing.md", docs, "missing.md"}, Case{dir / "docs//./a.md", docs, "a.md"},
                        Case{"a.md", {}, "a.md"}, Case{"./a.md", {}, "a.md"}, Case{"", {}, {}}, Case{"/", "/", {}},
                        Case{"/x.md", "/", "x.md"}, Case{docs + "/..", docs + "/..", {}},
                        Case{docs + "/caf\xE9.md", docs, "caf\xEF\xBF\xBD.md"}}) {
    for (char const* command : {"pick_save_path", "pick_pdf_save_path"}) {
      DialogRoad road;
      // Cancelling is enough, since show records the request before it answers.
      road.dialogs->cancel();
      EXPECT_EQ(road.text("w1", command, args({{"defaultPath", c.default_path}})), "<ok> null");
      ASSERT_EQ(road.dialogs->shown.size(), 1u);
      auto const& request = road.dialogs->shown[0].request;
      EXPECT_EQ(request.starting_folder, c.folder) << command << " " << c.default_path;
      // The PDF picker suggests the name it will write, so the dialog's overwrite question is about that file.
      std::optional<std::string> name = c.name;
      // The names in the table all end in md, so replacing the last two letters gives the PDF
      // suggestion: a.md becomes a.pdf.
      if (name && std::string_view(command) == "pick_pdf_save_path") name->replace(name->size() - 2, 2, "pdf");
      EXPECT_EQ(request.file_name, name) << command << " " << c.default_path;
    }
  }
  // Names without their extension are suggested with it.
  for (auto [command, given, suggested] : {std::tuple{"pick_save_path", "/d/notes", "notes.md"},
                                          {"pick_save_path", "/d/Notes.MARKDOWN", "Notes.MARKDOWN"},
                                          {"pick_pdf_save_path", "/d/report", "report.pdf"},
                                          {"pick_pdf_save_path", "/d/a.tar.gz", "a.tar.pdf"},
                                          {"pick_pdf_save_path", "/d/R.PDF", "R.PDF"}}) {
    DialogRoad road;
    road.dialogs->cancel();
    EXPECT_EQ(road.text("w1", command, args({{"defaultPath", given}})), "<ok> null");
    ASSERT_EQ(road.dialogs->shown.size(), 1u);
    // Suggestions follow the same rules as answers: md is appended, pdf replaces the last
    // extension, and a fitting extension keeps its case. Accepting the suggestion unchanged
    // therefore needs no further question.
    EXPECT_EQ(road.dialogs->shown[0].request.file_name, std::string(suggested)) << command << " " << given;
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
    // The same road is used again, so this also shows that a dropped dialog does not block the
    // next one. An sftp address has no local path, which is a different failure from a dialog that
    // gave no answer.
    road.dialogs->answers.push_back(DialogOutcome{DialogOutcome::Kind::Url, "sftp://host/a.md"});
    EXPECT_EQ(road.text("w1", t.command), t.unresolved) << t.command;
  }
  DialogRoad road;
  // A file URL is a local path.
  road.dialogs->answers.push_back(DialogOutcome{DialogOutcome::Kind::Url, "file://" + dir.path() + "/a%20b.md"});
  // The %20 in the URL is decoded to a space, so the answer is the plain path of "a b.md".
  EXPECT_EQ(road.text("w1", "pick_markdown_file"), page_text(doc));
}

TEST(Runners, OutcomeTexts) {
  // These checks call run_file_dialog directly, which also reaches the Folder kind that none of
  // the pickers above uses.
  ScriptedDialogs dialogs;
  dialogs.answers.push_back(std::nullopt);
  EXPECT_EQ(run_file_dialog(dialogs, DialogKind::Open, {}, "w").error(), "Open dialog closed before returning a path.");
  dialogs.answers.push_back(std::nullopt);
  EXPECT_EQ(run_file_dialog(dialogs, DialogKind::Folder, {}, "w").error(),
            "Folder dialog closed before returning a path.");
  // An address with no local path is reported in words chosen by the dialog kind: file path, save
  // path or folder path.
  for (auto [kind, text] : {std::pair{DialogKind::Open, "Could not resolve selected file path."},
                            std::pair{DialogKind::Save, "Could not resolve selected save path."},
                            std::pair{DialogKind::Folder, "Could not resolve selected folder path."}}) {
    dialogs.answers.push_back(DialogOutcome{DialogOutcome::Kind::Url, "https://example.invalid/a.md"});
    EXPECT_EQ(run_file_dialog(dialogs, kind, {}, "w").error(), text);
  }
  // The scheme is matched without regard to case, and localhost means this machine. Another host,
  // an encoded NUL byte, which no path can hold, and a relative form all give no path.
  for (auto [url, path] : {std::pair<std::string, std::optional<std::string>>{"file:///a/b%20c.md", "/a/b c.md"},
                           {"FILE://localhost/x", "/x"}, {"file://host/x", std::nullopt},
                           {"file:///a%00b", std::nullopt}, {"file:relative", std::nullopt}})
    EXPECT_EQ(local_path_from_url(url), path) << url;
}

TEST(Pickers, WithoutAFacilityTheyAreNotAvailable) {
  // A plain Road, without the DialogRoad constructor that sets state.file_dialogs. The command
  // must then answer with an error instead of using a missing facility.
  Road road;
  EXPECT_EQ(Road::error_of(road.call("w1", "pick_markdown_file", "{}")),
            "command `pick_markdown_file` is not available in this build");
}

}  // namespace
}  // namespace tolv::file_access
