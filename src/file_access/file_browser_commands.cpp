/*
 * Carries each file-browser command from the page to the FileBrowser in the shared state and turns
 * what comes back into a JSON or error body. The window's label goes with every browser call, so
 * ids are looked up in that window's session alone. A Markdown path that a command yields is
 * approved with the native access after the browser has succeeded and before the answer is built,
 * so a failed call approves nothing. The folder picker also posts a task to the main thread, which
 * runs after the picker's own work.
 */
#include "file_access/file_browser_commands.hpp"

#include <memory>

#include "command_seams/app_state.hpp"
#include "command_seams/shell_interfaces.hpp"
#include "file_access/file_browser.hpp"
#include "file_access/dialog_commands.hpp"
#include "file_access/folder_chooser.hpp"
#include "records/record_json.hpp"
#include "support/main_thread.hpp"
#include "support/path_keys.hpp"

namespace tolv::file_access {

namespace {

using app_entry::body_error;
using app_entry::BodyResult;
using app_entry::CommandCall;
using app_entry::json_answer;
using app_entry::not_available;

// The cast gives null both when the state holds no browser and when it holds another
// implementation of the interface, so callers see the two cases as one. The shared pointer keeps
// the browser alive for as long as the caller, or a task it posts, holds it.
std::shared_ptr<FileBrowser> browser_of(CommandCall const& call) {
  return std::dynamic_pointer_cast<FileBrowser>(call.state.file_browser);
}

}  // namespace

BodyResult initialize_file_browser_root_body(CommandCall const& call,
                                             std::optional<std::string> const& active_document_path) {
  auto browser = browser_of(call);
  app_entry::NativeAccess* access = call.state.native_access.get();
  if (!browser || !access) return not_available("initialize_file_browser_root");
  std::optional<std::string> document;
  if (active_document_path) {
    document = access->host_path(*active_document_path);
    // The check is made on the resolved form, while the browser below is given the path as
    // host_path returned it.
    if (!access->is_active_document(call.window, resolve_path(*document)))
      return body_error(AppError::outside_document_folder());
  }
  // The whole result goes to json_answer, error included, so a refusal by the browser needs no
  // branch here.
  return json_answer(browser->restore_file_browser_root(call.window, document));
}

BodyResult list_file_browser_directory_body(CommandCall const& call, std::string const& entry_id) {
  auto browser = browser_of(call);
  if (!browser) return not_available("list_file_browser_directory");
  return json_answer(browser->open_file_browser_directory(call.window, entry_id));
}

BodyResult refresh_file_browser_directory_body(CommandCall const& call, std::string const& directory_id) {
  auto browser = browser_of(call);
  if (!browser) return not_available("refresh_file_browser_directory");
  return json_answer(browser->refresh_file_browser_directory(call.window, directory_id));
}

BodyResult go_file_browser_parent_body(CommandCall const& call) {
  auto browser = browser_of(call);
  if (!browser) return not_available("go_file_browser_parent");
  return json_answer(browser->set_root_to_parent(call.window));
}

BodyResult open_file_browser_document_body(CommandCall const& call, std::string const& entry_id) {
  auto browser = browser_of(call);
  app_entry::NativeAccess* access = call.state.native_access.get();
  if (!browser || !access) return not_available("open_file_browser_document");
  auto path = browser->resolve_file_browser_document(call.window, entry_id);
  if (!path) return body_error(path.error());
  // Approval takes the path's bytes and the page gets only display text. It must come before the
  // answer, as the page may ask for the document as soon as it has the reply.
  access->approve_open_path(*path);
  return json_answer(display_path(*path));
}

BodyResult rename_file_browser_entry_body(CommandCall const& call, std::string const& entry_id,
                                          std::string const& new_name) {
  auto browser = browser_of(call);
  app_entry::NativeAccess* access = call.state.native_access.get();
  if (!browser || !access) return not_available("rename_file_browser_entry");
  auto renamed = browser->rename_file_browser_path(call.window, entry_id, new_name);
  if (!renamed) return body_error(renamed.error());
  // A renamed folder gives nothing to open, so only the Markdown kind is approved, and under its
  // new path.
  if (renamed->result.kind == records::FileBrowserEntryKind::Markdown) access->approve_open_path(renamed->new_path);
  return json_answer(renamed->result);
}

BodyResult create_file_browser_markdown_body(CommandCall const& call, std::string const& directory_id) {
  auto browser = browser_of(call);
  app_entry::NativeAccess* access = call.state.native_access.get();
  if (!browser || !access) return not_available("create_file_browser_markdown");
  auto created = browser->create_untitled_markdown(call.window, directory_id);
  if (!created) return body_error(created.error());
  // No test of the kind is needed here: a create that succeeds always yields a Markdown file.
  access->approve_open_path(created->path);
  return json_answer(created->result);
}

BodyResult delete_file_browser_entry_body(CommandCall const& call, std::string const& entry_id) {
  auto browser = browser_of(call);
  if (!browser) return not_available("delete_file_browser_entry");
  return json_answer(browser->delete_file_browser_path(call.window, entry_id));
}

BodyResult pick_file_browser_folder_body(CommandCall const& call) {
  auto browser = browser_of(call);
  std::shared_ptr<FolderChooser> chooser = browser ? browser->folder_chooser() : nullptr;
  // The shell's folder dialog, parented to the calling window, unless a chooser was plugged in.
  if (!chooser && !call.state.file_dialogs) return not_available("pick_file_browser_folder");
  auto chosen = chooser ? chooser->choose_folder()
                        : run_file_dialog(*call.state.file_dialogs, DialogKind::Folder, {}, call.window);
  // Two layers are unpacked: the outer one holds an error of the dialog, the inner one is empty
  // when the user cancelled. A cancel answers JSON null and leaves the window's present root and
  // watcher as they are.
  if (!chosen) return unexpected(std::move(chosen).error());
  if (!*chosen) return BodyResult(std::string("null"));
  // An owned copy, because the task posted below can run after this call has ended.
  std::string label(call.window);
  auto listing = browser->set_file_browser_root(label, resolve_path(**chosen));
  // The window may have closed while its dialog was open; its release ran before this root existed. Checked on
  // the main thread after everything queued so far, so a session and watcher never outlive their window.
  call.main_thread.post([&windows = call.windows, browser, label] {
    // The task is posted whether or not the listing succeeded, and does nothing while the window
    // exists. It holds the window registry by reference, so that must outlive the queued tasks.
    if (!windows.window_exists(label)) browser->release_file_browser_window(label);
  });
  return json_answer(listing);
}

}  // namespace tolv::file_access
