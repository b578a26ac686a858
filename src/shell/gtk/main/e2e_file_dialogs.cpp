#include "shell/gtk/main/e2e_file_dialogs.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>

namespace tolv::e2e {

namespace {

struct Answering {
  std::deque<std::string> answers;
  GtkFileChooserDialog* current = nullptr;   // being answered
  GtkFileChooserDialog* answered = nullptr;  // answered, until it is hidden or gone (a weak pointer)
  int ticks = 0;
  bool photographed = false;
};

std::string json_text(char const* text) {
  std::string out = "\"";
  for (char const* c = text ? text : ""; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    if (static_cast<unsigned char>(*c) >= 0x20) out += *c;
  }
  return out + "\"";
}

GtkFileChooserDialog* visible_chooser() {
  GtkFileChooserDialog* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data)))
      found = GTK_FILE_CHOOSER_DIALOG(t->data);
  g_list_free(toplevels);
  return found;
}

void report(GtkFileChooserDialog* dialog, std::string const& answer) {
  GtkWindow* window = GTK_WINDOW(dialog);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  GtkWindow* parent = gtk_window_get_transient_for(window);
  char const* actions[] = {"open", "save", "folder", "create-folder"};
  std::printf("E2E-FILE-DIALOG {\"title\":%s,\"action\":\"%s\",\"filter\":%s,\"modal\":%s,\"parent\":%s,"
              "\"answer\":%s}\n",
              json_text(gtk_window_get_title(window)).c_str(), actions[gtk_file_chooser_get_action(chooser) & 3],
              json_text(filter ? gtk_file_filter_get_name(filter) : "").c_str(),
              gtk_window_get_modal(window) ? "true" : "false",
              json_text(parent ? gtk_window_get_title(parent) : "").c_str(), json_text(answer.c_str()).c_str());
  std::fflush(stdout);
}

void photograph_screen() {
  char const* path = std::getenv("TOLV_E2E_DIALOG_SNAPSHOT");
  if (!path || !*path) return;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  bool saved = picture && gdk_pixbuf_save(picture, path, "png", nullptr, nullptr);
  if (picture) g_object_unref(picture);
  std::printf("E2E-DIALOG-SNAPSHOT %s %s\n", saved ? "ok" : "failed", path);
  std::fflush(stdout);
}

std::string path_of(std::string const& answer) { return answer.substr(answer.find('=') + 1); }

// A save dialog takes a file that does not exist yet as a folder and a typed name; the others select the item.
void select_answer(GtkFileChooserDialog* dialog, std::string const& path) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE &&
      !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    gchar* folder = g_path_get_dirname(path.c_str());
    gchar* name = g_path_get_basename(path.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, name);
    g_free(folder);
    g_free(name);
    return;
  }
  gtk_file_chooser_set_filename(chooser, path.c_str());
}

gboolean tick(gpointer data) {
  auto& state = *static_cast<Answering*>(data);
  GtkFileChooserDialog* dialog = visible_chooser();
  if (!dialog) {
    state.current = nullptr;
    if (state.answered) g_object_remove_weak_pointer(G_OBJECT(state.answered), (gpointer*)&state.answered);
    state.answered = nullptr;
    return G_SOURCE_CONTINUE;
  }
  if (dialog == state.answered) return G_SOURCE_CONTINUE;  // answered; it is still going away
  if (dialog != state.current) {
    state.current = dialog;
    state.ticks = 0;
    if (state.answers.empty()) {
      // One dialog more than the test expected: said so, and cancelled, so the run does not wait on it.
      report(dialog, "cancel (no answer left)");
      state.answers.push_back("cancel=");
      return G_SOURCE_CONTINUE;
    }
    report(dialog, state.answers.front());
    select_answer(dialog, path_of(state.answers.front()));
    return G_SOURCE_CONTINUE;
  }
  ++state.ticks;
  std::string answer = state.answers.front();
  std::string path = path_of(answer);
  gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  bool ready = path.empty() || (selected && path == selected);
  g_free(selected);
  bool pick = answer.rfind("pick=", 0) == 0;
  // Give the dialog time to draw its folder before the picture and the answer. A pick waits for its selection as
  // long as a slow machine needs (a cancel need not); a line in the log says when it never came.
  if ((!ready && state.ticks < (pick ? 600 : 50)) || state.ticks < 8) return G_SOURCE_CONTINUE;
  if (!ready && pick) {
    std::printf("E2E-FILE-DIALOG-UNSELECTED %s\n", json_text(path.c_str()).c_str());
    std::fflush(stdout);
  }
  if (!state.photographed) {
    state.photographed = true;
    photograph_screen();
  }
  state.answers.pop_front();
  state.current = nullptr;
  state.answered = dialog;
  g_object_add_weak_pointer(G_OBJECT(dialog), (gpointer*)&state.answered);
  gtk_dialog_response(GTK_DIALOG(dialog), pick ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void answer_file_dialogs_from_env() {
  char const* list = std::getenv("TOLV_E2E_FILE_DIALOGS");
  if (!list || !*list) return;
  auto* state = new Answering;  // for the whole run
  std::stringstream items(list);
  for (std::string item; std::getline(items, item, '|');)
    if (!item.empty()) state->answers.push_back(item);
  g_timeout_add(50, tick, state);
}

}  // namespace tolv::e2e
