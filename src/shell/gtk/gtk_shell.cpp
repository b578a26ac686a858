/*
 * Keeps the program's open web windows in one list and carries out what is asked of them by label.
 * Opening a window means computing a size, building it from a recipe into the list, fitting it to
 * its monitor and then showing it; the settings window skips the sizing. A window that ends leaves
 * the list at once but is freed later from the main loop. Requests from a page enter through the
 * router, which answers them as shell commands or hands them to the invoker. The web context is
 * set up in the constructor and released after the windows.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "support/extensions.hpp"
#include "support/path_keys.hpp"
#include "support/text.hpp"

namespace tolv::shell {

namespace {

// A work area of 1920 by 1080 logical pixels at scale 2 comes out as 3840 by 2160 with scale 2.
// Without a monitor there is no area, and callers have to cope with that.
std::optional<WorkArea> work_area_of(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // GDK gives logical pixels and an integer scale; the arithmetic works on physical ones.
  double s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return WorkArea{area.x * s, area.y * s, area.width * s, area.height * s, s};
}

GdkMonitor* primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  // GDK may report no primary monitor, as is usual on Wayland; the first one listed then stands
  // in.
  if (GdkMonitor* m = gdk_display_get_primary_monitor(display)) return m;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// Rounds to the nearest integer, where a bare cast would turn 799.99 into 799.
int whole(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// The page's `navigator.language` (and so the "system" interface language) follows the locale: "ja_JP.UTF-8"
// becomes "ja-JP"; codeset and modifier forms and the C locale are passed over.
static void set_preferred_languages_from_locale(WebKitWebContext* context) {
  std::vector<std::string> tags;
  // GLib lists the names by preference, with their shorter variants. For "ja_JP.UTF-8" that
  // includes "ja_JP" and "ja", so skipping the codeset forms still leaves "ja-JP" and "ja".
  for (char const* const* name = g_get_language_names(); *name; ++name) {
    std::string tag = *name;
    if (tag == "C" || tag == "POSIX" || tag.find_first_of(".@") != std::string::npos) continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    tags.push_back(std::move(tag));
  }
  // With no usable name, as in the C locale, WebKit keeps its own default.
  if (tags.empty()) return;
  // These pointers refer into the strings of tags, so the list is built only once tags has stopped
  // growing. WebKit expects the closing null.
  std::vector<char const*> list;
  for (auto const& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

GtkShell::GtkShell(GtkApplication* app, AssetTable const& assets, ShellHandlers handlers, ShellOptions options)
    : app_(app), assets_(assets), handlers_(std::move(handlers)), options_(std::move(options)) {
  // Without a data directory the manager is ephemeral and site data stays in memory. A cache
  // directory has an effect only together with a data directory.
  WebKitWebsiteDataManager* data =
      options_.website_data_dir
          ? webkit_website_data_manager_new("base-data-directory", options_.website_data_dir->c_str(),
                                            "base-cache-directory",
                                            options_.website_cache_dir ? options_.website_cache_dir->c_str() : nullptr,
                                            nullptr)
          : webkit_website_data_manager_new_ephemeral();
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the manager.
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(context_, *this);
  set_preferred_languages_from_locale(context_);
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &initial_prefer_dark_, nullptr);
}

GtkShell::~GtkShell() {
  // The windows were built with a reference to this shell, so the list lets go of them while the
  // other members and the context still exist.
  windows_.clear();
  if (context_) g_object_unref(context_);
}

// A window that is gone but still listed does not count, so its label can already be used again.
std::shared_ptr<WebWindow> GtkShell::find(std::string_view label) const {
  for (auto const& w : windows_)
    if (w->label() == label && !w->is_gone()) return w;
  return nullptr;
}

std::vector<std::string> GtkShell::labels() const {
  std::vector<std::string> out;
  for (auto const& w : windows_)
    if (!w->is_gone()) out.push_back(w->label());
  return out;
}

// Adds the window to the list but does not show it; that is left to the caller, after any fitting.
// A label already in use by a live window is an error.
Expected<std::shared_ptr<WebWindow>, std::string> GtkShell::build(WindowRecipe const& recipe) {
  if (find(recipe.label)) return unexpected("a window with the label `" + recipe.label + "` already exists");
  WindowRecipe painted = recipe;
  // The current document background replaces the recipe's own, except for settings windows. The
  // caller's recipe stays unchanged because the override goes into a copy.
  if (recipe.kind != WindowKind::settings && document_background_) painted.background = *document_background_;
  auto window = std::make_shared<WebWindow>(*this, painted);
  // Listed only after construction, so find() cannot return a half-built window.
  windows_.push_back(window);
  return window;
}

WebKitWebView* GtkShell::web_process_partner() const {
  if (!options_.share_web_process) return nullptr;
  // Any live window will do: the relation counts only while the new view is made, so the partner may close first.
  // A window whose process has just died is passed over: joining it would start a process for that dead page.
  for (auto const& w : windows_)
    if (!w->is_gone() && !w->web_process_gone()) return w->view();
  return nullptr;
}

void GtkShell::window_gone(WebWindow& window) {
  // Copied now, because the handler at the end needs the label after the list has given up the
  // window.
  std::string label = window.label();
  // Keep the object until this signal emission is over; it is released from an idle callback.
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() != &window) continue;
    // The list's share of ownership moves to the heap and passes to the idle callback, which runs
    // once and deletes it. Erasing invalidates the iterator, so the loop has to stop afterwards.
    auto* keep = new std::shared_ptr<WebWindow>(std::move(*it));
    windows_.erase(it);
    g_idle_add(
        [](gpointer p) -> gboolean {
          delete static_cast<std::shared_ptr<WebWindow>*>(p);
          return G_SOURCE_REMOVE;
        },
        keep);
    break;
  }
  // Called after the removal, so a handler that asks for labels() or find() no longer sees this
  // window.
  if (handlers_.window_destroyed) handlers_.window_destroyed(label);
}

void GtkShell::page_lost(WebWindow& window) {
  if (handlers_.page_lost) handlers_.page_lost(window.label());
  if (observer_) observer_->page_lost(*this, window);
}

Size GtkShell::initial_window_size() {
  std::optional<std::string> width = handlers_.document_width_setting ? handlers_.document_width_setting() : std::nullopt;
  // A view into width, which therefore has to live until the call below returns.
  std::optional<std::string_view> view = width ? std::optional<std::string_view>(*width) : std::nullopt;
  // The primary monitor is a first guess, as no window exists yet; fit_window() later works with
  // the monitor the window is really on.
  return shell::initial_window_size(view, work_area_of(primary_monitor()));
}

std::optional<WorkArea> GtkShell::window_work_area(WebWindow& window) {
  GtkWidget* widget = GTK_WIDGET(window.window());
  // Realizing creates the GdkWindow without showing anything. Before that there is nothing to ask
  // the monitor of.
  gtk_widget_realize(widget);
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* gdk = gtk_widget_get_window(widget))
    monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) monitor = primary_monitor();
  return work_area_of(monitor);
}

// Sizes are in logical pixels, the unit GTK resizes and moves by. With no monitor known, the
// window keeps the size it has.
void GtkShell::fit_window(WebWindow& window, Size size) {
  auto area = window_work_area(window);
  if (!area) return;
  Placement p = fit_to_work_area(size, *area);
  gtk_window_resize(window.window(), whole(p.width), whole(p.height));
  gtk_window_move(window.window(), whole(p.left), whole(p.top));
}

bool GtkShell::window_exists(std::string_view label) { return find(label) != nullptr; }

// A label without a live window is ignored, here and in the label-based calls that follow.
void GtkShell::unminimize(std::string_view label) {
  if (auto w = find(label)) gtk_window_deiconify(w->window());
}

void GtkShell::focus(std::string_view label) {
  if (auto w = find(label)) gtk_window_present(w->window());
}

void GtkShell::set_title(std::string_view label, std::string_view title) {
  // A string view need not end in a NUL, so the title is copied into a string for GTK.
  if (auto w = find(label)) gtk_window_set_title(w->window(), std::string(title).c_str());
}

void GtkShell::close(std::string_view label) {
  if (auto w = find(label)) w->request_close();
}

Expected<void, std::string> GtkShell::create_main_window(std::optional<std::string> const& startup_path) {
  Size size = initial_window_size();
  std::optional<std::string> text = startup_path ? std::optional(display_path(*startup_path)) : std::nullopt;
  auto window = build(main_recipe(text ? std::optional<std::string_view>(*text) : std::nullopt, size.width, size.height));
  if (!window) return unexpected(window.error());
  // Fitted before it is shown, so that it first appears at its final size.
  fit_window(**window, size);
  gtk_widget_show_all(GTK_WIDGET((*window)->window()));
  return {};
}

void GtkShell::create_untitled_window() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // The nanosecond clock makes the label differ from one untitled window to the next. Should two
  // ever coincide, build() refuses the second and nothing opens.
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  Size size = initial_window_size();
  auto window = build(untitled_recipe(untitled_label(ns), size.width, size.height));
  if (!window) return;
  fit_window(**window, size);
  gtk_widget_show_all(GTK_WIDGET((*window)->window()));
}

void GtkShell::create_document_window(std::string_view path) {
  if (!is_markdown_path(path)) return;
  auto normalized = normalize_path(path);
  if (!normalized) return;
  // The label comes from the resolved path, while the recipe below gets the path as normalized.
  // Two paths that resolve alike share a label, so the second request brings the existing window
  // forward instead of opening the document twice.
  std::string label = document_label(display_path(resolve_path(*normalized)));
  if (auto existing = find(label)) {
    gtk_window_present(existing->window());
    return;
  }
  Size size = initial_window_size();
  auto window = build(document_recipe(label, display_path(*normalized), size.width, size.height));
  if (!window) return;
  fit_window(**window, size);
  gtk_widget_show_all(GTK_WIDGET((*window)->window()));
}

void GtkShell::show_settings_window(std::optional<std::string> const& section) {
  std::string_view chosen = settings_section(section ? std::optional<std::string_view>(*section) : std::nullopt);
  if (auto existing = find(kSettingsLabel)) {
    gtk_window_present(existing->window());
    // An open settings window is told to change section by an event, whose payload must be JSON;
    // hence the quoting. A new window gets the section through its recipe.
    existing->deliver("settings_section_changed", text::json_quote(chosen));
    return;
  }
  auto window = build(settings_recipe(chosen));
  if (!window) return;
  gtk_widget_show_all(GTK_WIDGET((*window)->window()));
}

void GtkShell::resize_window_for_document_width(std::string_view label, std::string_view document_width) {
  auto window = find(label);
  if (!window) return;
  int scale = window->scale_factor();
  int width = 0, height = 0;
  gtk_window_get_size(window->window(), &width, &height);
  // GTK reports logical pixels, but the helper is given physical ones with the scale: a height of
  // 700 at scale 2 is passed as 1400 and 2. A height of zero counts as unknown.
  double logical_height =
      current_logical_height(height > 0 ? std::optional<double>(height * scale) : std::nullopt, scale);
  // The width follows the setting and the height is carried over, both subject to the work area.
  fit_window(*window, Size{document_width_for(document_width), logical_height});
}

void GtkShell::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  if (auto w = find(label)) w->deliver(event, payload_json);
}

void GtkShell::emit_all(std::string_view event, std::string_view payload_json) {
  // A copy: a listener's work may open or close windows meanwhile.
  auto windows = windows_;
  // The copied pointers keep each window object alive through the loop, and the check is made per
  // window because an earlier delivery may have closed a later one.
  for (auto const& w : windows)
    if (!w->is_gone()) w->deliver(event, payload_json);
}

void GtkShell::route(WebWindow& caller, BridgeRequest request, EnvelopeReply reply) {
  if (observer_) {
    // Wrapping the reply up front lets the observer see refusals and errors as well as results.
    // The arguments are copied into the record here because they are moved out of the request
    // further down.
    reply = [observer = observer_, record = AnsweredCommand{caller.label(), request.command, request.args_json, {},
                                                            g_get_monotonic_time(), 0},
             inner = std::move(reply)](std::string envelope) mutable {
      record.envelope = envelope;
      record.answered_us = g_get_monotonic_time();
      observer->command_answered(record);
      inner(std::move(envelope));
    };
  }
  // Shell command names are settled here and do not reach the invoker, even when the command is
  // not granted; the page then gets the refusal text.
  if (is_shell_command_name(request.command)) {
    auto command = granted_shell_command(request.command);
    if (!command) return reply(reply_error(acl_refusal_text(request.command)));
    return run_shell_command(caller, *command, request, std::move(reply));
  }
  if (!invoker_) return reply(reply_error("command `" + request.command + "` is not available in this build"));
  invoker_->invoke(app_entry::Invocation{caller.label(), request.command, std::move(request.args_json)},
                   [reply = std::move(reply)](app_entry::InvocationReply answer) {
                     if (answer.ok) return reply(reply_ok(answer.json));
                     // The error is already JSON and goes in unquoted. An empty one becomes an
                     // empty JSON string, since nothing after the colon would make the envelope
                     // unreadable.
                     reply("{\"ok\":false,\"error\":" + (answer.json.empty() ? std::string("\"\"") : answer.json) + "}");
                   });
}

}  // namespace tolv::shell
