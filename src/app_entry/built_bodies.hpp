#pragma once
// The command bodies this build has, over the document store, the asset resolver and the path approvals. A
// command not overridden here answers that it is not available in this build.
#include "command_seams/services.hpp"

namespace tolv::app_entry {

class BuiltCommandBodies : public CommandBodies {
 public:
  // Documents and images: each decides first whether the calling window may touch the path (its active document
  // or an approval), takes a used-up approval out before any file work, and records the active document only
  // after a successful open or save.
  BodyResult open_document(CommandCall const&, std::string const& path) override;
  BodyResult render_markdown(CommandCall const&, std::string const& source,
                             std::optional<std::string> const& path) override;
  BodyResult save_document(CommandCall const&, records::SaveRequest const& request) override;
  BodyResult stat_document(CommandCall const&, std::string const& path,
                           std::optional<int64_t> known_modified_at) override;
  BodyResult insert_image(CommandCall const&, std::string const& document_path, std::string const& image_path,
                          std::optional<std::string> const& alt_text) override;
  BodyResult insert_clipboard_image(CommandCall const&, std::string const& document_path, std::string const& mime,
                                    std::string const& data_url) override;
  BodyResult resolve_local_image_source(CommandCall const&, std::string const& document_path,
                                        std::string const& src) override;
  BodyResult export_markdown_with_embedded_images(CommandCall const&,
                                                  records::ExportMarkdownRequest const& request) override;

  // File browser: bodies in file_access/file_browser_commands.
  BodyResult initialize_file_browser_root(CommandCall const&, std::optional<std::string> const& path) override;
  BodyResult list_file_browser_directory(CommandCall const&, std::string const& entry_id) override;
  BodyResult refresh_file_browser_directory(CommandCall const&, std::string const& directory_id) override;
  BodyResult go_file_browser_parent(CommandCall const&) override;
  BodyResult open_file_browser_document(CommandCall const&, std::string const& entry_id) override;
  BodyResult rename_file_browser_entry(CommandCall const&, std::string const& entry_id,
                                       std::string const& new_name) override;
  BodyResult create_file_browser_markdown(CommandCall const&, std::string const& directory_id) override;
  BodyResult delete_file_browser_entry(CommandCall const&, std::string const& entry_id) override;
  BodyResult pick_file_browser_folder(CommandCall const&) override;

  // Recent documents, settings and fonts: bodies in recent_commands, settings_store and font_list.
  BodyResult load_recent_documents(CommandCall const&) override;
  BodyResult record_recent_document(CommandCall const&, records::RecentDocumentInput const& document) override;
  BodyResult remove_recent_document(CommandCall const&, std::string const& path) override;
  BodyResult approve_recent_document_open(CommandCall const&, std::string const& path) override;
  BodyResult load_settings(CommandCall const&) override;
  BodyResult save_settings(CommandCall const&, records::AppSettings const& settings) override;
  BodyResult grant_document_import_consent(CommandCall const&) override;
  BodyResult list_system_fonts(CommandCall const&) override;

  // File dialogs and the clipboard: bodies in file_access/dialog_commands and file_access/clipboard_commands.
  BodyResult pick_markdown_file(CommandCall const&) override;
  BodyResult pick_image_file(CommandCall const&) override;
  BodyResult pick_import_file(CommandCall const&) override;
  BodyResult pick_save_path(CommandCall const&, std::optional<std::string> const& default_path) override;
  BodyResult pick_pdf_save_path(CommandCall const&, std::optional<std::string> const& default_path) override;
  BodyResult read_clipboard_text(CommandCall const&) override;
  BodyResult read_clipboard_content(CommandCall const&) override;
  BodyResult write_clipboard_text(CommandCall const&, std::string const& text) override;
  BodyResult write_clipboard_content(CommandCall const&, records::ClipboardContent const& content) override;

  // Sign-in and AI cancellation: bodies in zarn_auth and ai_provider.
  BodyResult zarn_auth_start(CommandCall const&) override;
  BodyResult zarn_auth_poll(CommandCall const&, std::string const& code) override;
  BodyResult zarn_auth_status(CommandCall const&, bool refresh) override;
  BodyResult zarn_auth_logout(CommandCall const&) override;
  BodyResult open_zarn_dashboard(CommandCall const&) override;
  BodyResult cancel_ai_edit(CommandCall const&, std::string const& request_id) override;

  // PDF export: bodies in pdf_export.
  BodyResult supports_native_pdf_export(CommandCall const&) override;
  BodyResult export_current_webview_pdf(CommandCall const&, std::string const& path,
                                        records::PdfPrintOptions const& options) override;

  // AI edit, image generation and document import: bodies in ai_commands.
  BodyResult ai_edit_markdown(CommandCall const&, records::AiEditRequest const& request) override;
  BodyResult ai_generate_image(CommandCall const&, std::string const& document_path,
                               records::AiImageGenerationRequest const& request) override;
  BodyResult import_document_as_markdown(CommandCall const&, records::ImportDocumentRequest const& request) override;

  // Updates and the file association: bodies in update_bodies.
  BodyResult update_status(CommandCall const&) override;
  BodyResult install_update_and_restart(CommandCall const&) override;
  BodyResult markdown_association_status(CommandCall const&) override;
  BodyResult set_markdown_file_association(CommandCall const&) override;
  BodyResult open_default_apps_settings(CommandCall const&) override;
};

}  // namespace tolv::app_entry
