/*
 * Shows file choosers and the replace question without blocking: a request is posted to the main
 * thread, a dialog is built there, and the answer comes back later through the caller's callback.
 * While a dialog is open, its state sits in a small heap object reached through signal handler
 * data, and the handler that ends the dialog also frees it. The user's response and the
 * destruction of the window compete to end a dialog, so both routes lead to one place that answers
 * once. If the lookup finds no window, the request is answered at once with the cancelling value.
 */
#include "shell/gtk/gtk_file_dialogs.hpp"

#include <memory>
#include <utility>

namespace tolv::shell {

namespace {

using file_access::DialogKind;
using file_access::DialogOutcome;

// One open dialog; it ends exactly once, by the user's response or by its window's end.
struct OpenDialog {
  GtkFileChooserNative* native = nullptr;
  GtkWidget* parent = nullptr;
  // Zero means there is no handler left to disconnect on the parent.
  gulong parent_destroy = 0;
  file_access::DialogDone done;
};

// Ends the dialog for both routes. The handlers go first, so that no later signal can arrive with
// the freed pointer. The callback is moved out before the delete and called last, so it may open
// another dialog or close the window without meeting half-released state.
void finish(OpenDialog* dialog, DialogOutcome outcome) {
  if (dialog->parent_destroy) g_signal_handler_disconnect(dialog->parent, dialog->parent_destroy);
  g_signal_handlers_disconnect_by_data(dialog->native, dialog);
  auto done = std::move(dialog->done);
  // Destroying the native dialog hides it but does not give up the reference returned by
  // gtk_file_chooser_native_new; the unref does that.
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog->native));
  g_object_unref(dialog->native);
  delete dialog;
  done(std::move(outcome));
}

// Prefers a local path over a URI: first the chooser's own filename, then the local form of its
// URI, and the URI itself when neither exists. GTK and GLib return newly allocated strings, hence
// the frees after each copy into the outcome.
DialogOutcome chosen_item(GtkFileChooser* chooser) {
  if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
    DialogOutcome outcome{DialogOutcome::Kind::Path, name};
    g_free(name);
    return outcome;
  }
  DialogOutcome outcome{DialogOutcome::Kind::Url, ""};
  if (gchar* uri = gtk_file_chooser_get_uri(chooser)) {
    // A remote location may still have a local form (a FUSE mount of gvfs).
    GFile* file = g_file_new_for_uri(uri);
    if (gchar* local = g_file_get_path(file)) {
      outcome = {DialogOutcome::Kind::Path, local};
      g_free(local);
    } else {
      outcome.value = uri;
    }
    g_object_unref(file);
    g_free(uri);
  }
  return outcome;
}

void response_cb(GtkNativeDialog* native, gint response, gpointer data) {
  auto* dialog = static_cast<OpenDialog*>(data);
  DialogOutcome outcome;
  // The choice has to be read before finish(), which destroys the chooser. Responses other than
  // accept keep the default outcome, the cancelled one.
  if (response == GTK_RESPONSE_ACCEPT) outcome = chosen_item(GTK_FILE_CHOOSER(native));
  finish(dialog, std::move(outcome));
}

void parent_destroy_cb(GtkWidget*, gpointer data) {
  auto* dialog = static_cast<OpenDialog*>(data);
  g_signal_handler_disconnect(dialog->parent, dialog->parent_destroy);
  // With the id cleared, finish() skips the parent; disconnecting the same handler twice would
  // draw a GObject warning.
  dialog->parent_destroy = 0;
  finish(dialog, DialogOutcome{});
}

// GTK takes C strings, which end at the first NUL, so a name such as "a", NUL, "b" would arrive as
// "a". Values like that are ignored by the caller instead of being cut short.
bool has_nul(std::string const& text) { return text.find('\0') != std::string::npos; }

// One open replace question; answered once, by a button or by the dialog's end (its window's with it).
struct ReplaceQuestion {
  file_access::ReplaceDone done;
  // The first call wins and later ones do nothing. The callback is cleared before it runs, because
  // a moved-from callable is not sure to be empty and the call itself may lead back here.
  void answer(bool replace) {
    if (!done) return;
    auto call = std::move(done);
    done = nullptr;
    call(replace);
  }
};

// The texts of GTK's own overwrite question, translated by GTK's catalogue where it has them.
char const* gtk_text(char const* message) { return g_dgettext("gtk30", message); }

}  // namespace

std::string any_case_pattern(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    // The ASCII functions ignore the locale and leave other bytes unchanged, so UTF-8 sequences
    // pass through whole. "mp3" becomes "*.[mM][pP]3": the digit has no case and needs no
    // brackets.
    char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    if (lower == upper) {
      // Glob characters in an extension are escaped to match literally.
      if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
      out += c;
    } else {
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    }
  }
  return out;
}

GtkFileDialogs::GtkFileDialogs(MainThreadQueue& main_thread, WindowLookup lookup)
    : main_thread_(main_thread), lookup_(std::move(lookup)) {}

void GtkFileDialogs::show(DialogKind kind, file_access::FileDialogRequest request, std::string window,
                          file_access::DialogDone done) {
  // The closure owns its copies of the request and the label, since the caller may have moved on
  // by the time it runs. It holds a bare this, so the facility must outlive whatever is still
  // queued.
  main_thread_.post([this, kind, request = std::move(request), window = std::move(window),
                     done = std::move(done)]() mutable { show_on_main(kind, request, window, std::move(done)); });
}

void GtkFileDialogs::show_on_main(DialogKind kind, file_access::FileDialogRequest const& request,
                                  std::string const& window, file_access::DialogDone done) {
  // Looked up when the dialog is about to show, not when it was requested, so a window closed in
  // between is noticed.
  GtkWindow* parent = lookup_ ? lookup_(window) : nullptr;
  if (!parent) {
    done(DialogOutcome{});
    return;
  }
  GtkFileChooserAction action = kind == DialogKind::Open   ? GTK_FILE_CHOOSER_ACTION_OPEN
                                : kind == DialogKind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                           : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  char const* title = kind == DialogKind::Open ? "Open File" : kind == DialogKind::Save ? "Save File" : "Select Folder";
  char const* accept = kind == DialogKind::Open ? "_Open" : kind == DialogKind::Save ? "_Save" : "_Select";
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title, parent, action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  if (request.filter) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter->name.c_str());
    for (auto const& extension : request.filter->extensions)
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  if (request.starting_folder && !request.starting_folder->empty() && !has_nul(*request.starting_folder))
    gtk_file_chooser_set_current_folder(chooser, request.starting_folder->c_str());
  if (kind == DialogKind::Save) {
    // The chooser itself asks about an existing file before it sends the accept response.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.file_name && !has_nul(*request.file_name))
      gtk_file_chooser_set_current_name(chooser, request.file_name->c_str());
  }

  // Owned by the signal handlers from here on; finish() deletes it. The parent's handler id is
  // filled in below, because that handler needs this pointer as its data.
  auto* dialog = new OpenDialog{native, GTK_WIDGET(parent), 0, std::move(done)};
  g_signal_connect(native, "response", G_CALLBACK(response_cb), dialog);
  dialog->parent_destroy = g_signal_connect(parent, "destroy", G_CALLBACK(parent_destroy_cb), dialog);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void GtkFileDialogs::ask_replace(std::string path, std::string window, file_access::ReplaceDone done) {
  main_thread_.post([this, path = std::move(path), window = std::move(window), done = std::move(done)]() mutable {
    ask_replace_on_main(path, window, std::move(done));
  });
}

void GtkFileDialogs::ask_replace_on_main(std::string const& path, std::string const& window,
                                         file_access::ReplaceDone done) {
  GtkWindow* parent = lookup_ ? lookup_(window) : nullptr;
  if (!parent) {
    done(false);
    return;
  }
  // Display names are valid UTF-8 even where the file name on disk is not, as GTK's labels
  // require. For /home/docs/a.md the question names "a.md" and the folder "docs".
  gchar* name = g_filename_display_basename(path.c_str());
  gchar* folder_path = g_path_get_dirname(path.c_str());
  gchar* folder = g_filename_display_basename(folder_path);
  gchar* primary = g_strdup_printf(gtk_text("A file named “%s” already exists.  Do you want to replace it?"), name);
  gchar* secondary =
      g_strdup_printf(gtk_text("The file already exists in “%s”.  Replacing it will overwrite its contents."), folder);
  // The text goes in through "%s", so a percent sign in a file name is not read as a format. The
  // dialog keeps its own copy, which lets the strings be freed right after.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", primary);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary);
  g_free(secondary);
  g_free(primary);
  g_free(folder);
  g_free(folder_path);
  g_free(name);
  gtk_dialog_add_button(GTK_DIALOG(dialog), gtk_text("_Cancel"), GTK_RESPONSE_CANCEL);
  GtkWidget* replace = gtk_dialog_add_button(GTK_DIALOG(dialog), gtk_text("_Replace"), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(replace), "destructive-action");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);

  auto* question = new ReplaceQuestion{std::move(done)};
  // Answer first, destroy second: destroying runs the handler below, which would otherwise answer
  // false and free the question before the button was counted.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer q) {
                     static_cast<ReplaceQuestion*>(q)->answer(response == GTK_RESPONSE_ACCEPT);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   question);
  // Runs after a button as well as when the parent window takes the dialog down with it. After a
  // button its answer(false) has no effect, and in both cases the question is freed here.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer q) {
                     auto* open = static_cast<ReplaceQuestion*>(q);
                     open->answer(false);
                     delete open;
                   }),
                   question);
  gtk_widget_show_all(dialog);
}

}  // namespace tolv::shell
