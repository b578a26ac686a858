/*
 * Takes a page's call from its name to its answer. invoke hands the call to invoke_handler, which
 * looks the name up and picks the thread from the row. The work is the same on either route: the
 * arguments are parsed, run reads the row's inputs and calls a body or the shared state, and a
 * wrapper turns an exception into a failed answer. A main-thread row is answered before invoke
 * returns, while the others answer through the main-thread queue. Lookup comes before anything is
 * moved, so an unknown name can still be answered by invoke.
 */
#include "app_entry/dispatcher.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "records/json.hpp"
#include "records/record_descriptors.hpp"
#include "support/path_keys.hpp"

namespace tolv::app_entry {

namespace {

// The text must already be JSON, since it goes into the reply as it stands. A plain text such as a
// path has to pass through write_json first.
InvocationReply success(std::string json) { return {true, std::move(json)}; }
// The message becomes a JSON string, so the page parses a failure the same way as a success: no
// "x" is sent as "no \"x\"", with the outer quotes.
InvocationReply failure(std::string_view message) { return {false, records::write_json(std::string(message))}; }
// Joins the two reply forms for a body's result: the value is taken as finished JSON, the error as
// plain text that still has to be quoted.
InvocationReply answer(BodyResult result) {
  if (result) return success(std::move(*result));
  return failure(result.error());
}
// For commands that have nothing to return. The reply still needs valid JSON, and an empty text
// would not be that.
InvocationReply null_answer() { return success("null"); }

// A body that throws still answers, with the exception's text: unanswered, the page's call would wait for ever
// (a PDF export showing its progress box to the end of the window).
template <class Run>
InvocationReply answered(std::string_view command, Run&& run) {
  // Declared outside the try because e.what() belongs to the exception, which is gone once its
  // handler ends. The copy is what the log line and the answer use.
  std::string text;
  try {
    return run();
  } catch (std::exception const& e) {
    text = e.what();
  } catch (...) {
    // Something thrown that is not a std::exception carries no text to pass on, so the command's
    // name has to serve.
    text = "command " + std::string(command) + " failed";
  }
  // A string_view need not end in a zero byte, hence the explicit length. Only thrown exceptions
  // come this way; an error that run returns goes to the page without a log line.
  std::fprintf(stderr, "Tolv: command %.*s failed: %s\n", int(command.size()), command.data(), text.c_str());
  return failure(text);
}

}  // namespace

// Reads one input into `var`; the first one that fails is the answer and nothing after it is read.
#define TOLV_READ(var, expr)                                          \
  auto var##_read = (expr);                                           \
  if (!var##_read) return failure(std::move(var##_read).error());     \
  auto& var = *var##_read

// Only the runners are owned here. Tasks capture this, so the dispatcher must also stay at the
// same address while one of them is pending.
Dispatcher::Dispatcher(AppState& state, WindowShell& windows, EventEmitter& events, MainThreadQueue& main_thread,
                       CommandBodies& bodies, TaskRunners runners)
    : state_(state),
      windows_(windows),
      events_(events),
      main_thread_(main_thread),
      bodies_(bodies),
      runners_(std::move(runners)) {}

// Both arguments are still whole when invoke_handler returns false, so the command's name and the
// callback can be used here. After true they may have been moved into a task.
void Dispatcher::invoke(Invocation invocation, ReplyCallback reply) {
  if (invoke_handler(invocation, reply)) return;
  reply(failure("Command " + invocation.command + " not found"));
}

bool Dispatcher::invoke_handler(Invocation& invocation, ReplyCallback& reply) {
  // The row pointer is kept by the task below, long after this call has returned, so it has to
  // point into the table and not at a temporary copy.
  CommandRow const* row = find_command(invocation.command);
  if (row == nullptr) return false;
  if (row->thread == CommandThread::Main) {
    // The reply is called on the calling thread before invoke returns, so main-thread rows rely on
    // the caller being there already. It is called outside the wrapper's try: an exception from
    // the callback itself is not turned into a second answer.
    reply(answered(row->name, [&] {
      // Parsed inside the wrapper, so an exception from the parser becomes an answer as well.
      CommandArgs args = CommandArgs::parse(invocation.args_json);
      return run(*row, invocation.window_label, args);
    }));
    return true;
  }
  // The task owns the whole invocation and reads its own arguments; the answer hops back through the FIFO queue,
  // so it follows every window operation the body queued before it.
  auto task = [this, row, inv = std::move(invocation), reply = std::move(reply)]() mutable {
    InvocationReply result = answered(row->name, [&] {
      CommandArgs args = CommandArgs::parse(inv.args_json);
      return run(*row, inv.window_label, args);
    });
    // The result is complete before it is posted, so the main thread only delivers it and does not
    // wait for the body.
    main_thread_.post([reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); });
  };
  // Main was dealt with above, so whatever is not Worker here is Blocking. A new kind of thread
  // would land in the blocking pool unless it gets its own branch.
  if (row->thread == CommandThread::Worker)
    runners_.worker(std::move(task));
  else
    runners_.blocking(std::move(task));
  return true;
}

// Catches nothing itself: a direct caller must be ready for exceptions from the bodies. The window
// label is a view into the caller's text and ends with the call, so the jobs posted from here
// capture copies of what they need and leave the label out.
InvocationReply Dispatcher::run(CommandRow const& row, std::string_view window, CommandArgs const& args) {
  ArgReader in(args, row.name);
  CommandCall call{window, state_, windows_, events_, main_thread_};
  CommandBodies& b = bodies_;
  using I = CommandId;
  switch (row.id) {
    // Open-document requests
    case I::startup_paths:
      return success(write_text_list(state_.open_requests.startup_paths(window)));
    case I::take_open_document_requests:
      return success(write_open_requests(state_.open_requests.take_open_document_requests(window)));
    case I::discard_open_document_request: {
      // TOLV_READ returns from run when the input is bad, so a missing id leaves the request queue
      // untouched. It also declares two variables, which is why each case that reads has its own
      // braces: a jump to a later case label may not pass over their initialization. The name it
      // gives is a reference into the read result and is valid to the end of that block.
      TOLV_READ(id, in.required<uint64_t>("id"));
      state_.open_requests.discard_open_document_request(window, id);
      return null_answer();
    }

    // Documents and images
    case I::open_document: {
      TOLV_READ(path, in.required<std::string>("path"));
      return answer(b.open_document(call, path));
    }
    case I::render_markdown: {
      TOLV_READ(source, in.required<std::string>("source"));
      // An optional input goes through the same failure check as a required one, so reading it can
      // still end the command.
      TOLV_READ(path, in.optional<std::string>("path"));
      return answer(b.render_markdown(call, source, path));
    }
    case I::save_document: {
      TOLV_READ(request, in.required<records::SaveRequest>("request"));
      return answer(b.save_document(call, request));
    }
    case I::stat_document: {
      // Reading order decides which error the page sees: if path and knownModifiedAt are both bad,
      // the answer is about path.
      TOLV_READ(path, in.required<std::string>("path"));
      TOLV_READ(known, in.optional<int64_t>("knownModifiedAt"));
      return answer(b.stat_document(call, path, known));
    }
    case I::insert_image: {
      TOLV_READ(document_path, in.required<std::string>("documentPath"));
      TOLV_READ(image_path, in.required<std::string>("imagePath"));
      TOLV_READ(alt_text, in.optional<std::string>("altText"));
      return answer(b.insert_image(call, document_path, image_path, alt_text));
    }
    case I::insert_clipboard_image: {
      TOLV_READ(document_path, in.required<std::string>("documentPath"));
      TOLV_READ(mime, in.required<std::string>("mime"));
      TOLV_READ(data_url, in.required<std::string>("dataUrl"));
      return answer(b.insert_clipboard_image(call, document_path, mime, data_url));
    }
    case I::resolve_local_image_source: {
      TOLV_READ(document_path, in.required<std::string>("documentPath"));
      TOLV_READ(src, in.required<std::string>("src"));
      return answer(b.resolve_local_image_source(call, document_path, src));
    }
    case I::export_markdown_with_embedded_images: {
      TOLV_READ(request, in.required<records::ExportMarkdownRequest>("request"));
      return answer(b.export_markdown_with_embedded_images(call, request));
    }
    case I::import_document_as_markdown: {
      TOLV_READ(request, in.required<records::ImportDocumentRequest>("request"));
      return answer(b.import_document_as_markdown(call, request));
    }

    // Approvals handed back
    case I::revoke_open_paths:
    // The two commands differ only in the set of approvals they withdraw, so they share the
    // reading and the path conversion, and the id picks the set at the end.
    case I::revoke_import_paths: {
      TOLV_READ(paths, in.required<std::vector<std::string>>("paths"));
      // Tested after the inputs are read, so a bad argument is reported as such even when native
      // access is absent. It must come before the loop, which uses the pointer.
      if (!state_.native_access) return answer(not_available(row.name));
      // Replaced in place, because the page may hold only a display text for a file name that is
      // not UTF-8, and the approvals have to be looked up by the host's path.
      for (auto& path : paths) path = state_.native_access->host_path(path);
      if (row.id == I::revoke_open_paths)
        state_.native_access->revoke_open_approvals(paths);
      else
        state_.native_access->revoke_import_approvals(paths);
      return null_answer();
    }

    // File browser
    case I::initialize_file_browser_root: {
      TOLV_READ(active, in.optional<std::string>("activeDocumentPath"));
      return answer(b.initialize_file_browser_root(call, active));
    }
    case I::list_file_browser_directory: {
      TOLV_READ(entry_id, in.required<std::string>("entryId"));
      return answer(b.list_file_browser_directory(call, entry_id));
    }
    case I::refresh_file_browser_directory: {
      TOLV_READ(directory_id, in.required<std::string>("directoryId"));
      return answer(b.refresh_file_browser_directory(call, directory_id));
    }
    case I::go_file_browser_parent:
      return answer(b.go_file_browser_parent(call));
    case I::open_file_browser_document: {
      TOLV_READ(entry_id, in.required<std::string>("entryId"));
      return answer(b.open_file_browser_document(call, entry_id));
    }
    case I::rename_file_browser_entry: {
      TOLV_READ(entry_id, in.required<std::string>("entryId"));
      TOLV_READ(new_name, in.required<std::string>("newName"));
      return answer(b.rename_file_browser_entry(call, entry_id, new_name));
    }
    case I::create_file_browser_markdown: {
      TOLV_READ(directory_id, in.required<std::string>("directoryId"));
      return answer(b.create_file_browser_markdown(call, directory_id));
    }
    case I::delete_file_browser_entry: {
      TOLV_READ(entry_id, in.required<std::string>("entryId"));
      return answer(b.delete_file_browser_entry(call, entry_id));
    }
    case I::pick_file_browser_folder:
      return answer(b.pick_file_browser_folder(call));

    // Recent documents
    case I::load_recent_documents:
      return answer(b.load_recent_documents(call));
    case I::record_recent_document: {
      TOLV_READ(document, in.required<records::RecentDocumentInput>("document"));
      return answer(b.record_recent_document(call, document));
    }
    case I::remove_recent_document: {
      TOLV_READ(path, in.required<std::string>("path"));
      return answer(b.remove_recent_document(call, path));
    }
    case I::approve_recent_document_open: {
      TOLV_READ(path, in.required<std::string>("path"));
      return answer(b.approve_recent_document_open(call, path));
    }

    // Settings and fonts
    case I::load_settings:
      return answer(b.load_settings(call));
    case I::save_settings: {
      TOLV_READ(settings, in.required<records::AppSettings>("settings"));
      return answer(b.save_settings(call, settings));
    }
    case I::grant_document_import_consent:
      return answer(b.grant_document_import_consent(call));
    case I::list_system_fonts:
      return answer(b.list_system_fonts(call));

    // Windows
    case I::open_empty_window:
      // Window creation is posted because run can be on a pool thread. The null answer says only
      // that the request was queued; the outcome of the creation does not reach the page.
      main_thread_.post([this] { windows_.create_untitled_window(); });
      return null_answer();
    case I::open_document_window: {
      TOLV_READ(page_path, in.required<std::string>("path"));
      if (!state_.native_access) return answer(not_available(row.name));
      std::string path = state_.native_access->host_path(page_path);
      // The check is made for the calling window, and a refusal ends the command before any
      // approval is added or window queued.
      if (auto allowed = state_.native_access->ensure_open_allowed(path, window); !allowed)
        return failure(allowed.error().message());
      // The new window's own open_document must be accepted even when the caller was allowed only through its
      // active document.
      if (auto normalized = normalize_path(path)) state_.native_access->approve_open_path(*normalized);
      // Posted after the approval is in place, so the new window cannot ask for its document too
      // early. The path is copied into the job, since the local one is gone when the job runs.
      main_thread_.post([this, path] { windows_.create_document_window(path); });
      return null_answer();
    }
    case I::open_relative_document_window:
    // Both commands resolve the link against the base document and get the target approved. One
    // then returns the target to the page, the other opens a window on it.
    case I::resolve_relative_markdown_link: {
      TOLV_READ(page_base_path, in.required<std::string>("basePath"));
      TOLV_READ(href, in.required<std::string>("href"));
      if (!state_.native_access) return answer(not_available(row.name));
      std::string base_path = state_.native_access->host_path(page_base_path);
      auto target = state_.native_access->approve_relative_link_target(window, base_path, href);
      if (!target) return failure(target.error().message());
      // Leaves before the target is moved into the window job below. The page gets the display
      // form, as the host path may hold bytes that are not UTF-8 and so do not fit in JSON.
      if (row.id == I::resolve_relative_markdown_link) return success(records::write_json(display_path(*target)));
      main_thread_.post([this, path = std::move(*target)] { windows_.create_document_window(path); });
      return null_answer();
    }
    case I::open_settings_window: {
      TOLV_READ(section, in.optional<std::string>("section"));
      // section is a reference here, but capturing it by value copies the optional text, so the
      // job does not depend on this call's locals.
      main_thread_.post([this, section] { windows_.show_settings_window(section); });
      return null_answer();
    }
    case I::resize_current_document_window_for_width: {
      TOLV_READ(width, in.required<std::string>("documentWidth"));
      // Called directly and not posted, unlike the window openings above, so it acts on the thread
      // that run is on and is finished before the answer is made.
      windows_.resize_window_for_document_width(window, width);
      return null_answer();
    }

    // File dialogs
    case I::pick_markdown_file:
      return answer(b.pick_markdown_file(call));
    case I::pick_image_file:
      return answer(b.pick_image_file(call));
    case I::pick_import_file:
      return answer(b.pick_import_file(call));
    case I::pick_save_path: {
      TOLV_READ(default_path, in.optional<std::string>("defaultPath"));
      return answer(b.pick_save_path(call, default_path));
    }
    case I::pick_pdf_save_path: {
      TOLV_READ(default_path, in.optional<std::string>("defaultPath"));
      return answer(b.pick_pdf_save_path(call, default_path));
    }

    // PDF export and printing
    case I::supports_native_pdf_export:
      return answer(b.supports_native_pdf_export(call));
    case I::export_current_webview_pdf: {
      TOLV_READ(path, in.required<std::string>("path"));
      TOLV_READ(options, in.required<records::PdfPrintOptions>("options"));
      return answer(b.export_current_webview_pdf(call, path, options));
    }
    case I::print_current_webview:
      // The page prints through its own print path; the webview's native print is not used here.
      return failure("Native WebView print is only used on macOS.");

    // Clipboard
    case I::read_clipboard_text:
      return answer(b.read_clipboard_text(call));
    case I::read_clipboard_content:
      return answer(b.read_clipboard_content(call));
    case I::write_clipboard_text: {
      TOLV_READ(value, in.required<std::string>("text"));
      return answer(b.write_clipboard_text(call, value));
    }
    case I::write_clipboard_content: {
      TOLV_READ(content, in.required<records::ClipboardContent>("content"));
      return answer(b.write_clipboard_content(call, content));
    }

    // Zarn account and AI
    case I::zarn_auth_start:
      return answer(b.zarn_auth_start(call));
    case I::zarn_auth_poll: {
      TOLV_READ(code, in.required<std::string>("code"));
      return answer(b.zarn_auth_poll(call, code));
    }
    case I::zarn_auth_status: {
      // A required flag: leaving it out is an error and is not taken as false.
      TOLV_READ(refresh, in.required<bool>("refresh"));
      return answer(b.zarn_auth_status(call, refresh));
    }
    case I::zarn_auth_logout:
      return answer(b.zarn_auth_logout(call));
    case I::open_zarn_dashboard:
      return answer(b.open_zarn_dashboard(call));
    case I::ai_edit_markdown: {
      TOLV_READ(request, in.required<records::AiEditRequest>("request"));
      return answer(b.ai_edit_markdown(call, request));
    }
    case I::ai_generate_image: {
      TOLV_READ(document_path, in.required<std::string>("documentPath"));
      TOLV_READ(request, in.required<records::AiImageGenerationRequest>("request"));
      return answer(b.ai_generate_image(call, document_path, request));
    }
    case I::cancel_ai_edit: {
      TOLV_READ(request_id, in.required<std::string>("requestId"));
      return answer(b.cancel_ai_edit(call, request_id));
    }

    // Updates
    case I::update_status:
      return answer(b.update_status(call));
    case I::install_update_and_restart:
      return answer(b.install_update_and_restart(call));

    // File association
    case I::markdown_association_status:
      return answer(b.markdown_association_status(call));
    case I::set_markdown_file_association:
      return answer(b.set_markdown_file_association(call));
    case I::open_default_apps_settings: {
      auto result = b.open_default_apps_settings(call);
      // Only the error that says the command is not available gets through, recognised by
      // comparing it with a freshly made one for the same name. Another failure is answered with
      // null, exactly like a success, and the JSON of a success is dropped too.
      if (!result && result.error() == not_available(row.name).error()) return answer(std::move(result));
      return null_answer();  // whatever the body met
    }
  }
  // An id that no case above takes ends here, with the same wording that invoke uses for an
  // unknown name.
  return failure("Command " + std::string(row.name) + " not found");
}

#undef TOLV_READ

}  // namespace tolv::app_entry
