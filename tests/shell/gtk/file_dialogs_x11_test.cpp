// The GTK file dialogs on a real X server: parented and modal to the calling window, the filter, the starting
// folder and name, the overwrite confirmation, and the outcome of each way the dialog can end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "asset_resolver/fs_fixture.hpp"
#include "shell/glib_main_thread.hpp"
#include "shell/gtk/gtk_file_dialogs.hpp"
#include "shell/gtk/x11_fixture.hpp"

namespace tolv::shell {
namespace {

using file_access::DialogKind;
using file_access::DialogOutcome;
using tolv::testing::spin_until;

// Searches GTK's own list of toplevels, so it sees what is really on screen. A hidden dialog does
// not count, and null means that none is showing.
GtkFileChooserDialog* open_chooser() {
  GtkFileChooserDialog* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data)))
      found = GTK_FILE_CHOOSER_DIALOG(t->data);
  // Only the list itself is freed. The widgets still belong to GTK, so the returned pointer is
  // borrowed and is good only while the dialog lives.
  g_list_free(toplevels);
  return found;
}

// Tries the filter on a bare name, with no file behind it. `contains` tells GTK which fields are
// filled in, and rules that need another field are passed over.
bool filter_takes(GtkFileFilter* filter, char const* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

struct FileDialogsX11 : ::testing::Test {
  FileDialogsX11() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window);
  }
  ~FileDialogsX11() override {
    // A test that closed the window itself has set the pointer to null, which keeps the widget
    // from being destroyed twice.
    if (window) gtk_widget_destroy(window);
    spin_until([] { return open_chooser() == nullptr; });  // the next test must not find this one's dialog
  }
  // Shows a dialog for "w" and waits until it is on screen.
  GtkFileChooserDialog* show(DialogKind kind, file_access::FileDialogRequest request) {
    // Answers are counted as well as kept, because a second answer would otherwise just overwrite
    // the first unnoticed.
    dialogs.show(kind, std::move(request), "w", [this](DialogOutcome o) {
      ++answers;
      outcome = std::move(o);
    });
    // The result can be ignored: if the wait runs out, open_chooser() gives null and the caller's
    // assertion fails.
    spin_until([] { return open_chooser() != nullptr; });
    return open_chooser();
  }

  GlibMainThreadQueue queue;
  GtkWidget* window = nullptr;
  // Looks the window up at the time of the call, so it sees the one the constructor body creates
  // later. Any other label, or a window already destroyed, gives null.
  GtkFileDialogs dialogs{queue, [this](std::string_view label) -> GtkWindow* {
                           return label == "w" && window ? GTK_WINDOW(window) : nullptr;
                         }};
  int answers = 0;
  std::optional<DialogOutcome> outcome;
  tolv::testing::TempDir dir;
};

TEST_F(FileDialogsX11, AnOpenDialogIsModalToItsWindowAndAnswersThePick) {
  std::string doc = dir.write("Notes.MD", "# N\n");
  auto* chooser = show(DialogKind::Open, {file_access::DialogFilter{"Markdown", {"md", "markdown"}}, {}, {}});
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(window));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Markdown");
  EXPECT_TRUE(filter_takes(filter, "a.md"));
  EXPECT_TRUE(filter_takes(filter, "Notes.MD"));
  EXPECT_TRUE(filter_takes(filter, "x.MarkDown"));
  EXPECT_FALSE(filter_takes(filter, "a.txt"));
  // The whole extension has to match: "mdx" merely begins with "md".
  EXPECT_FALSE(filter_takes(filter, "a.mdx"));
  EXPECT_EQ(answers, 0);  // waiting for the user, and the main loop turns meanwhile

  // The chooser loads the folder in the background and selects the file only afterwards. Accepting
  // before it reports the name back could answer without a path.
  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), doc.c_str());
  ASSERT_TRUE(spin_until([&] {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    bool same = name && doc == name;
    g_free(name);
    return same;
  }));
  // Emits the same response signal as a click on the button, so no pointer or key input has to be
  // faked.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(spin_until([&] { return answers > 0; }));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(outcome->kind, DialogOutcome::Kind::Path);
  EXPECT_EQ(outcome->value, doc);
}

TEST_F(FileDialogsX11, ASaveDialogStartsAtTheDefaultAndConfirmsOverwriting) {
  auto* chooser = show(DialogKind::Save, {file_access::DialogFilter{"PDF", {"pdf"}}, dir.path(), "Report.pdf"});
  ASSERT_NE(chooser, nullptr);
  auto* as_chooser = GTK_FILE_CHOOSER(chooser);
  EXPECT_EQ(gtk_file_chooser_get_action(as_chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(as_chooser));
  gchar* name = gtk_file_chooser_get_current_name(as_chooser);
  EXPECT_STREQ(name, "Report.pdf");
  g_free(name);
  // The starting folder is also loaded in the background, so it is polled for instead of read
  // once.
  ASSERT_TRUE(spin_until([&] {
    gchar* folder = gtk_file_chooser_get_current_folder(as_chooser);
    bool same = folder && dir.path() == folder;
    g_free(folder);
    return same;
  }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(spin_until([&] { return answers > 0; }));
  EXPECT_EQ(outcome->kind, DialogOutcome::Kind::Cancelled);
}

TEST_F(FileDialogsX11, AWindowClosedWhileItsDialogIsOpenAnswersCancelled) {
  ASSERT_NE(show(DialogKind::Open, {file_access::DialogFilter{"Image", {"png"}}, {}, {}}), nullptr);
  // Destroyed directly, with no response sent to the dialog. The pointer is cleared next so that
  // neither the label lookup nor the destructor touches the dead widget.
  gtk_widget_destroy(window);
  window = nullptr;
  ASSERT_TRUE(spin_until([&] { return answers > 0; }));
  EXPECT_EQ(outcome->kind, DialogOutcome::Kind::Cancelled);
  EXPECT_TRUE(spin_until([] { return open_chooser() == nullptr; }));
  // Whatever the close queued for the main thread has run once a later task has: still one answer.
  bool drained = false;
  queue.post([&] { drained = true; });
  ASSERT_TRUE(spin_until([&] { return drained; }));
  EXPECT_EQ(answers, 1);
}

TEST_F(FileDialogsX11, AWindowThatIsGoneAndTheDialogsOwnCloseAnswerCancelled) {
  // Calls dialogs.show() directly, because the fixture's show() would wait its full 60 seconds for
  // a dialog that must not appear.
  dialogs.show(DialogKind::Open, {}, "no such window", [this](DialogOutcome o) {
    ++answers;
    outcome = std::move(o);
  });
  ASSERT_TRUE(spin_until([&] { return answers > 0; }));
  EXPECT_EQ(outcome->kind, DialogOutcome::Kind::Cancelled);
  EXPECT_EQ(open_chooser(), nullptr);
  auto* chooser = show(DialogKind::Folder, {});
  ASSERT_NE(chooser, nullptr);
  // GTK gives this response when the user closes the dialog through the window manager. The count
  // goes on from the first request, so this answer is the second.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(spin_until([&] { return answers > 1; }));
  EXPECT_EQ(outcome->kind, DialogOutcome::Kind::Cancelled);
}

// The same search as open_chooser(), for message dialogs; the pointer is borrowed here too.
GtkMessageDialog* open_question() {
  GtkMessageDialog* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next)
    if (GTK_IS_MESSAGE_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data)))
      found = GTK_MESSAGE_DIALOG(t->data);
  g_list_free(toplevels);
  return found;
}

// The replace question for a name the picker changed: modal to the window, naming the file, Cancel by default;
// only Replace answers yes, and every other end (Cancel, closing it, its window closing) answers no, once.
TEST_F(FileDialogsX11, TheReplaceQuestionNamesTheFileAndOnlyReplaceSaysYes) {
  struct Case {
    char const* name;
    gint response;  // 0: the window closes instead
    bool replace;
  } cases[] = {{"replace", GTK_RESPONSE_ACCEPT, true},
               {"cancel", GTK_RESPONSE_CANCEL, false},
               {"closed", GTK_RESPONSE_DELETE_EVENT, false},
               {"window closed", 0, false}};
  for (auto const& c : cases) {
    // A case that closes the window leaves none for the next one, so a new one is made when
    // needed.
    if (!window) {
      window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_widget_show(window);
    }
    int replies = 0;
    std::optional<bool> reply;
    dialogs.ask_replace(dir / "report.pdf", "w", [&](bool r) {
      ++replies;
      reply = r;
    });
    ASSERT_TRUE(spin_until([] { return open_question() != nullptr; })) << c.name;
    GtkMessageDialog* question = open_question();
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(question)), GTK_WINDOW(window));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(question)));
    // g_object_get hands out a copy of the string, which has to be freed here.
    gchar* text = nullptr;
    g_object_get(question, "text", &text, nullptr);
    EXPECT_NE(std::string(text ? text : "").find("report.pdf"), std::string::npos) << text;
    g_free(text);
    EXPECT_EQ(replies, 0);
    // GTK's predefined responses are all negative, which leaves 0 free to mark the case without a
    // response.
    if (c.response) {
      gtk_dialog_response(GTK_DIALOG(question), c.response);
    } else {
      gtk_widget_destroy(window);
      window = nullptr;
    }
    ASSERT_TRUE(spin_until([&] { return replies > 0; })) << c.name;
    EXPECT_TRUE(spin_until([] { return open_question() == nullptr; }));
    // The condition is never true, so this just turns the main loop for 0.1 seconds. A wrong
    // second reply gets time to arrive before the count is checked.
    spin_until([] { return false; }, 0.1);
    EXPECT_EQ(replies, 1) << c.name;
    EXPECT_EQ(reply, c.replace) << c.name;
  }
  // A window that is gone: no question, a no.
  std::optional<bool> reply;
  // The reply may come from the main loop after the call has returned, so it is waited for.
  dialogs.ask_replace(dir / "report.pdf", "no such window", [&](bool r) { reply = r; });
  ASSERT_TRUE(spin_until([&] { return reply.has_value(); }));
  EXPECT_EQ(reply, false);
  EXPECT_EQ(open_question(), nullptr);
}

// Each letter becomes a pair of both cases, since GTK 3 matches glob patterns case by case. A
// digit has no other case, so the 4 of "mp4" stays as it is.
TEST(AnyCasePattern, LettersInBothCases) {
  EXPECT_EQ(any_case_pattern("md"), "*.[mM][dD]");
  EXPECT_EQ(any_case_pattern("mp4"), "*.[mM][pP]4");
}

}  // namespace
}  // namespace tolv::shell
