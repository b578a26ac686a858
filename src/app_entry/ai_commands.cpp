/*
 * Sets up AI and import work for a calling window: each body gathers what the provider layer
 * needs, runs it with the process-wide sign-in sessions, and turns the outcome into a JSON answer.
 * Image generation and import name a file, so they need the native access part and a path check
 * first; the edit names none and goes straight to its run.
 */
#include "app_entry/ai_commands.hpp"

#include "ai_provider/ai_edit_stream.hpp"
#include "ai_provider/ai_image.hpp"
#include "ai_provider/document_import.hpp"
#include "support/path_keys.hpp"
#include "command_seams/app_state.hpp"
#include "app_entry/settings_store.hpp"
#include "command_seams/shell_interfaces.hpp"
#include "support/main_thread.hpp"
#include "zarn_auth/zarn_sessions.hpp"

namespace tolv::app_entry {

BodyResult ai_edit_markdown_body(CommandCall const& call, records::AiEditRequest const& request) {
  // Both pointers are copied into tasks that may run after this body has returned, so the emitter
  // and the queue must outlive whatever is still queued.
  EventEmitter* events = &call.events;
  MainThreadQueue* main = &call.main_thread;
  // Posted in order to the one main-thread queue, so the windows see the events in the order they were made.
  ai_provider::EmitAll emit = [events, main](std::string const& payload) {
    // The payload is copied, since the reference is good only during this emit.
    main->post([events, payload] { events->emit_all("ai_edit_stream", payload); });
  };
  ai_provider::AiEditContextDeps deps{zarn_auth::process_sessions(), [] { return load_app_settings(); },
                                      std::move(emit)};
  return json_answer(ai_provider::run_ai_edit(deps, request));
}

BodyResult ai_generate_image_body(CommandCall const& call, std::string const& document_path,
                                  records::AiImageGenerationRequest const& request) {
  NativeAccess* access = call.state.native_access.get();
  if (!access) return not_available("ai_generate_image");
  auto document = normalize_path(access->host_path(document_path));
  if (!document) return body_error(AppError::io(document.error()));
  // Own copies, because the callback below keeps them by value.
  std::string window(call.window);
  std::string key = resolve_path(*document);
  if (!access->is_active_document(window, key)) return body_error(AppError::outside_document_folder());
  // The callback repeats the check above with the same window and key, so the run can notice that
  // the window has moved to another document meanwhile.
  ai_provider::AiImageDeps deps{zarn_auth::process_sessions(), [] { return load_app_settings(); },
                                [access, window, key] { return access->is_active_document(window, key); }};
  return json_answer(ai_provider::run_ai_image(deps, *document, request));
}

BodyResult import_document_as_markdown_body(CommandCall const& call, records::ImportDocumentRequest const& request) {
  NativeAccess* access = call.state.native_access.get();
  if (!access) return not_available("import_document_as_markdown");
  std::string path = access->host_path(request.path);
  if (auto approved = access->ensure_import_approved(path); !approved) return body_error(approved.error());
  // Used up before the file work, whatever its outcome.
  access->consume_import_approval(path);
  return json_answer(ai_provider::run_document_import(zarn_auth::process_sessions(), path, request.request_id));
}

}  // namespace tolv::app_entry
