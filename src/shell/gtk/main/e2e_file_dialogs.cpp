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
  GtkFileChooserDialog* current = nullptr;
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

gboolean tick(gpointer data) {
  auto& state = *static_cast<Answering*>(data);
  GtkFileChooserDialog* dialog = visible_chooser();
  if (!dialog) {
    state.current = nullptr;
    return G_SOURCE_CONTINUE;
  }
  if (dialog != state.current) {
    if (state.answers.empty()) return G_SOURCE_CONTINUE;  // left to whoever opened it
    state.current = dialog;
    state.ticks = 0;
    report(dialog, state.answers.front());
    std::string const& answer = state.answers.front();
    std::string path = answer.substr(answer.find('=') + 1);
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
    return G_SOURCE_CONTINUE;
  }
  ++state.ticks;
  std::string answer = state.answers.front();
  std::string path = answer.substr(answer.find('=') + 1);
  gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  bool ready = selected && path == selected;
  g_free(selected);
  // Give the dialog time to draw its folder before the picture and the answer.
  if ((!ready && state.ticks < 50) || state.ticks < 8) return G_SOURCE_CONTINUE;
  if (!state.photographed) {
    state.photographed = true;
    photograph_screen();
  }
  state.answers.pop_front();
  gtk_dialog_response(GTK_DIALOG(dialog), answer.rfind("pick=", 0) == 0 ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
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
