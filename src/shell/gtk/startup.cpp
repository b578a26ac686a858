#include "shell/gtk/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "app_entry/built_bodies.hpp"
#include "command_seams/app_state.hpp"
#include "app_entry/dispatcher.hpp"
#include "command_seams/open_requests.hpp"
#include "app_entry/settings_store.hpp"
#include "file_access/file_browser.hpp"
#include "file_access/path_approvals.hpp"
#include "shell/glib_main_thread.hpp"
#include "shell/gtk/command_line.hpp"
#include "shell/gtk/webview_pdf.hpp"
#include "shell/startup_arguments.hpp"
#include "shell/gtk/file_access_services.hpp"
#include "shell/window_events.hpp"
#include "support/env_files.hpp"
#include "update_service/restart_request.hpp"
#include "update_service/update_config.hpp"
#include "zarn_auth/zarn_sessions.hpp"
#include "support/folders.hpp"
#include "support/path_keys.hpp"
#include "support/tasks.hpp"

namespace tolv::shell {

namespace {

// Stands in while the build has no path approvals: nothing is approved, so nothing extra becomes reachable.
class NoApprovals final : public app_entry::NativeAccess {
 public:
  void approve_open_path(std::string_view) override {}
  void approve_import_path(std::string_view) override {}
  AppResult<void> ensure_open_allowed(std::string_view, std::string_view) override {
    return unexpected(AppError::outside_document_folder());
  }
  AppResult<std::string> approve_relative_link_target(std::string_view, std::string_view, std::string_view) override {
    return unexpected(AppError::outside_document_folder());
  }
  void revoke_open_approvals(std::vector<std::string> const&) override {}
  void revoke_import_approvals(std::vector<std::string> const&) override {}
};

// Everything the run shares; it lives until the process ends and is never torn down (workers are not joined).
struct Program {
  ShellObserver* observer = nullptr;
  std::vector<std::string> startup_paths;
  std::vector<UnopenedArgument> unopened;  // named in the main window once it exists
  std::optional<std::string> first_startup_path;
  std::unique_ptr<app_entry::AppState> state;
  std::unique_ptr<TaskRuntime> tasks;
  std::unique_ptr<GlibMainThreadQueue> main_thread;
  std::unique_ptr<app_entry::CommandBodies> bodies;
  std::unique_ptr<GtkShell> shell;
  std::unique_ptr<app_entry::Dispatcher> dispatcher;
  NoApprovals no_approvals;
  bool set_up = false;

  app_entry::NativeAccess& access() { return state->native_access ? *state->native_access : no_approvals; }
};

[[noreturn]] void fatal(std::string const& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  _exit(101);
}

AssetTable const* build_app_context() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8u * 1024 * 1024);
  pthread_t thread;
  AssetTable const* table = nullptr;
  int rc = pthread_create(
      &thread, &attributes,
      [](void* out) -> void* {
        *static_cast<AssetTable const**>(out) = &embedded_assets();
        return nullptr;
      },
      &table);
  pthread_attr_destroy(&attributes);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!table || !find_asset(*table, "/index.html"))
    fatal("the generated application context failed during its creation");
  return table;
}

std::optional<std::string> website_folder(bool cache) {
  if (cache) return std::string(g_get_user_cache_dir()) + "/" + kAppIdentifier + "/webkit";
  auto data = ensure_app_data_dir();
  if (!data) return std::nullopt;
  return *data + "/webkit";
}

// Every launch, before it knows whether it is the first: the options, and the documents it cannot open.
int on_local_options(GApplication*, GVariantDict* options, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  if (asked_for_version(options)) {
    std::printf("%s\n", kVersionLine);
    return 0;
  }
  std::vector<std::string> files = option_files(options);
  gchar* cwd = g_get_current_dir();
  program.unopened = unopened_arguments(files, std::string(cwd));
  g_free(cwd);
  // On stderr for a terminal, and in the window (below) for a start from a file manager, which has no terminal.
  for (auto const& u : program.unopened) std::fprintf(stderr, "%s\n", unopened_note(u).c_str());
  program.startup_paths = app_entry::collect_document_paths(files);
  // The help is printed by now: the windows' class names are the identifier the desktop file names, as GDK would
  // have made them from it (the toolkit's option parsing already took the class from "tolv").
  g_set_prgname(kApplicationId);
  std::string window_class = kApplicationId;
  window_class[0] = g_ascii_toupper(window_class[0]);
  gdk_set_program_class(window_class.c_str());
  return -1;
}

// The first launch only: the application state.
void build_state(Program& program) {
  std::vector<std::string> texts;
  for (auto const& p : program.startup_paths) texts.push_back(display_path(p));
  if (!program.startup_paths.empty()) program.first_startup_path = program.startup_paths.front();
  program.main_thread = std::make_unique<GlibMainThreadQueue>();
  // Watcher events reach their window through the main thread, once the shell exists.
  Program* owner = &program;
  auto file_browser = file_access::new_file_browser_state(file_access::emit_on_main_thread(
      *program.main_thread, [owner]() -> app_entry::EventEmitter* { return owner->shell.get(); }));
  program.state = std::make_unique<app_entry::AppState>(texts, file_browser,
                                                        file_access::new_native_access(program.startup_paths));
  program.tasks = std::make_unique<TaskRuntime>();
  program.bodies = std::make_unique<app_entry::BuiltCommandBodies>();
}

void on_startup(GApplication* app, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  build_state(program);
  if (!g_application_get_dbus_connection(app))
    std::fprintf(stderr, "Tolv: no D-Bus session bus; running without handing later launches to this one\n");
  g_set_application_name("Tolv");
  gtk_window_set_default_icon_name(kApplicationId);

  ShellHandlers handlers;
  handlers.window_destroyed = [&program](std::string const& label) {
    release_window(program.state->file_browser.get(), label);
  };
  handlers.files_dropped = [&program](std::string const&, std::vector<std::string> const& paths) {
    approve_dropped_paths(program.access(), paths);
  };
  handlers.document_width_setting = app_entry::document_width_setting;
  handlers.remote_images_allowed = app_entry::remote_images_allowed;
  ShellOptions options;
  options.console_to_stdout = program.observer != nullptr;
  options.website_data_dir = website_folder(false);
  if (options.website_data_dir) options.website_cache_dir = website_folder(true);

  AssetTable const* assets = build_app_context();
  program.shell = std::make_unique<GtkShell>(GTK_APPLICATION(app), *assets, std::move(handlers), std::move(options));
  program.shell->set_observer(program.observer);
  plug_in_dialogs_and_clipboard(*program.state, *program.shell, *program.main_thread);
  program.state->webview_pdf = make_webview_pdf(*program.shell);
  if (program.observer) program.observer->access_ready(program.access());
  auto* tasks = program.tasks.get();
  app_entry::TaskRunners runners{[tasks](std::function<void()> job) { tasks->spawn(std::move(job)); },
                                 [tasks](std::function<void()> job) { tasks->spawn_blocking(std::move(job)); }};
  program.dispatcher = std::make_unique<app_entry::Dispatcher>(*program.state, *program.shell, *program.shell,
                                                               *program.main_thread, *program.bodies, runners);
  program.shell->set_invoker(program.dispatcher.get());
  // An installed update closes every window as a quit does, so each window asks about its unsaved edits.
  update_service::set_close_all_windows_handler([shell = program.shell.get()] {
    for (auto const& label : shell->labels()) shell->close(label);
  });
}

// The named files that were not opened, in the main window (else the newest one).
void tell_unopened(GtkShell& shell, std::vector<UnopenedArgument> const& unopened) {
  std::string message = unopened_message(unopened);
  if (message.empty()) return;
  auto labels = shell.labels();
  if (labels.empty()) return;
  bool has_main = std::find(labels.begin(), labels.end(), app_entry::kMainWindowLabel) != labels.end();
  shell.show_warning(has_main ? std::string(app_entry::kMainWindowLabel) : labels.back(), std::move(message));
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  if (g_application_command_line_get_is_remote(command_line)) {
    // A later launch: its files and folder, handed over (it has said itself what it cannot open).
    std::vector<std::string> arguments = option_files(g_application_command_line_get_options_dict(command_line));
    char const* cwd = g_application_command_line_get_cwd(command_line);
    std::optional<std::string> folder = cwd && *cwd ? std::optional<std::string>(cwd) : std::nullopt;
    app_entry::handle_open_request(program.state->open_requests, program.access(), *program.shell, *program.shell,
                                   arguments, folder);
    tell_unopened(*program.shell, unopened_arguments(arguments, folder));
    return 0;
  }
  if (program.set_up) return 0;
  program.set_up = true;
  auto created = program.shell->create_main_window(program.first_startup_path);
  if (!created) fatal("Failed to setup app: " + created.error());
  tell_unopened(*program.shell, program.unopened);
  return 0;
}

}  // namespace

int run_tolv(int argc, char** argv, ShellObserver* observer, ProgramServices services) {
  zarn_auth::set_process_service_config(std::move(services.zarn));
  update_service::set_process_update_config(std::move(services.updates));
  // Before any thread exists: setenv is not thread-safe, and GLib reads some variables once.
  // The restart after an update gets the environment from before the .env files.
  std::vector<std::string> original_environment;
  for (char** e = environ; *e; ++e) original_environment.emplace_back(*e);
  std::vector<std::string> original_arguments(argv, argv + argc);
  ProcessEnvironment environment;
  for (auto const& warning : load_env_files(environment)) std::fprintf(stderr, "Tolv: %s\n", warning.c_str());

  auto* program = new Program;  // lives to the end of the process
  program->observer = observer;

  g_set_prgname("tolv");  // the command's name, as the help shows it
  GtkApplication* app = gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_COMMAND_LINE);
  add_program_options(G_APPLICATION(app));
  g_signal_connect(app, "handle-local-options", G_CALLBACK(on_local_options), program);
  g_signal_connect(app, "startup", G_CALLBACK(on_startup), program);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), program);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  update_service::exec_pending_restart(original_arguments, original_environment);
  // Workers may still run: leave without tearing anything down.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace tolv::shell
