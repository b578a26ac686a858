#pragma once
// The one application state, alive for the whole run. It has no lock of its own: each part carries its own, and
// no lock of one part is held while another part is called.
#include <memory>
#include <string>
#include <vector>

#include "command_seams/open_requests.hpp"
#include "command_seams/services.hpp"
#include "support/poison_lock.hpp"

namespace tolv::file_access {
class FileDialogFacility;
class ClipboardAccess;
}  // namespace tolv::file_access

namespace tolv::app_entry {

class WebviewPdf;

struct AppState {
  // `startup_path_texts`: the texts of the first launch's documents. `native_access` must already hold those
  // documents as approved for opening.
  AppState(std::vector<std::string> startup_path_texts, std::shared_ptr<FileBrowserState> file_browser,
           std::shared_ptr<NativeAccess> native_access)
      : open_requests(std::move(startup_path_texts)),
        file_browser(std::move(file_browser)),
        native_access(std::move(native_access)) {}

  OpenRequests open_requests;
  std::shared_ptr<FileBrowserState> file_browser;  // null in a build without the file browser
  std::shared_ptr<NativeAccess> native_access;     // null in a build without path approvals
  // The platform's file dialogs and clipboard, set once before the first command; null: their commands answer
  // that they are not available.
  std::shared_ptr<file_access::FileDialogFacility> file_dialogs;
  std::shared_ptr<file_access::ClipboardAccess> clipboard;
  std::shared_ptr<WebviewPdf> webview_pdf;         // null without a webview that prints (the PDF commands are unavailable)
  // Held around each read-modify-write of the recent-documents file; guards no data of its own.
  PoisonLock<> recent_documents_lock{"recent documents mutex poisoned", PoisonPolicy::EndProcess};
};

}  // namespace tolv::app_entry
