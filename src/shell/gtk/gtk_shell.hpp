#pragma once
// The windows of the program on GTK 3 and WebKitGTK 4.1: a registry by label, one WebKitWebView per window, the
// `tolv` scheme serving the embedded front end, the page bridge, and the shell's own commands.
// Everything here runs on the main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_entry/command_invoker.hpp"
#include "command_seams/shell_interfaces.hpp"
#include "shell/asset_table.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/permissions.hpp"
#include "shell/placement.hpp"
#include "shell/window_recipes.hpp"

namespace tolv::app_entry {
class NativeAccess;
}

namespace tolv::shell {

class GtkShell;

// The bridge envelope handed back to the page ({"ok":...}).
using EnvelopeReply = std::function<void(std::string envelope)>;

class WebWindow : public std::enable_shared_from_this<WebWindow> {
 public:
  WebWindow(GtkShell& shell, WindowRecipe const& recipe);
  ~WebWindow();
  WebWindow(WebWindow const&) = delete;
  WebWindow& operator=(WebWindow const&) = delete;

  std::string const& label() const { return label_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }
  bool is_gone() const { return gone_; }
  bool page_loaded() const { return page_loaded_; }
  bool web_process_gone() const { return web_process_gone_; }

  // Calls the page's dispatch with {"event","payload"} passed as data; `done` learns whether a listener took it
  // (false when the page is not there).
  void deliver(std::string_view event, std::string_view payload_json, std::function<void(bool)> done = {});
  // A close request: the page's close listener decides.
  void request_close();
  void destroy();
  void set_background(Rgba color);
  void begin_move_drag();
  int scale_factor() const;
  // What a drop of files from outside does: the approvals first, then the page's drop event. `x`, `y` in logical
  // pixels of the view.
  void drop_files(std::vector<std::string> paths, double x, double y);

 private:
  friend class GtkShell;
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void on_destroyed();
  void on_web_process_gone(WebKitWebProcessTerminationReason reason);
  void make_view();
  void replace_view();
  // Loads the page's address in the view: the one navigation the view is let take.
  void load_page();
  void report_refusal(std::string_view what, std::string_view uri);

  static gboolean message_cb(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void load_changed_cb(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void uri_changed_cb(WebKitWebView*, GParamSpec*, gpointer);
  static void web_process_terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer);
  static void destroy_cb(GtkWidget*, gpointer);
  static gboolean button_press_cb(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean context_menu_cb(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean drag_motion_cb(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static gboolean drag_drop_cb(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void drag_data_received_cb(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer);

  GtkShell& shell_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  std::string uri_;  // the page's address, to load again in a new view
  Rgba background_{};
  bool gone_ = false;
  bool page_loaded_ = false;
  bool host_load_pending_ = false;  // load_page() asked for the page and the view has not yet taken it
  bool web_process_gone_ = false;
  int reloads_since_load_ = 0;
  bool drop_pending_ = false;
  double drop_x_ = 0, drop_y_ = 0;
  struct {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
    bool valid = false;
  } last_press_;
};

struct ShellHandlers {
  // After a window's destruction (its label no longer in the registry).
  std::function<void(std::string const& label)> window_destroyed;
  // Files dropped from outside on a window, before the page hears of the drop.
  std::function<void(std::string const& label, std::vector<std::string> const& paths)> files_dropped;
  // The `document_width` setting, or none when the settings cannot be read.
  std::function<std::optional<std::string>()> document_width_setting;
  // Whether the user allows remote images now (false when the settings cannot be read); read for every answer of
  // the app scheme, since the content-security policy goes with each.
  std::function<bool()> remote_images_allowed;
};

// A page command as the host answered it; times from the monotonic clock, in microseconds.
struct AnsweredCommand {
  std::string label, command, args_json, envelope;
  int64_t started_us = 0, answered_us = 0;
};

// Test builds watch the pages through this; the program itself passes none.
class ShellObserver {
 public:
  virtual ~ShellObserver() = default;
  virtual void attached(GtkShell&) {}
  // Before a window's page starts loading.
  virtual void page_starting(GtkShell&, std::string const& /*label*/, WebKitUserContentManager*) {}
  virtual void page_loaded(GtkShell&, WebWindow&) {}
  // Just before the answer goes back to the page.
  virtual void command_answered(AnsweredCommand const&) {}
  // The shell refused what a page asked: a "navigation" of its view (any but the host's own load), a "new-window"
  // for a link or form target (the policy), or a "window" a script opened.
  virtual void refused(GtkShell&, WebWindow&, std::string_view /*what*/, std::string_view /*uri*/) {}
  // The page's web process has ended (before the window loads it again).
  virtual void page_lost(GtkShell&, WebWindow&) {}
  // The path approvals, once built (tests approve what a dialog would).
  virtual void access_ready(app_entry::NativeAccess&) {}
};

struct ShellOptions {
  bool console_to_stdout = false;
  // Where WebKit keeps local storage; none: nothing is kept.
  std::optional<std::string> website_data_dir;
  std::optional<std::string> website_cache_dir;
  // Every window's page in one web process: a crash there takes every window's page (each reloads), but five
  // windows cost far less than five separate processes.
  bool share_web_process = true;
};

class GtkShell final : public app_entry::WindowShell, public app_entry::EventEmitter {
 public:
  GtkShell(GtkApplication* app, AssetTable const& assets, ShellHandlers handlers, ShellOptions options);
  ~GtkShell() override;

  void set_invoker(app_entry::CommandInvoker* invoker) { invoker_ = invoker; }
  void set_observer(ShellObserver* observer) {
    observer_ = observer;
    if (observer) observer->attached(*this);
  }
  ShellObserver* observer() const { return observer_; }

  std::shared_ptr<WebWindow> find(std::string_view label) const;
  std::vector<std::string> labels() const;  // creation order
  Expected<std::shared_ptr<WebWindow>, std::string> build(WindowRecipe const& recipe);

  // app_entry::WindowShell
  bool window_exists(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void focus(std::string_view label) override;
  void set_title(std::string_view label, std::string_view title) override;
  void close(std::string_view label) override;
  Expected<void, std::string> create_main_window(std::optional<std::string> const& startup_path) override;
  void create_untitled_window() override;
  void create_document_window(std::string_view path) override;
  void show_settings_window(std::optional<std::string> const& section) override;
  void resize_window_for_document_width(std::string_view label, std::string_view document_width) override;

  // app_entry::EventEmitter
  void emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
  void emit_all(std::string_view event, std::string_view payload_json) override;

  // A warning with one OK button, modal to the window: for what the user must see although no page asked.
  void show_warning(std::string_view label, std::string message);

  // One page message, already parsed; the caller is known from its view.
  void route(WebWindow& caller, BridgeRequest request, EnvelopeReply reply);

  GtkApplication* application() const { return app_; }
  WebKitWebContext* web_context() const { return context_; }
  ShellHandlers const& handlers() const { return handlers_; }
  ShellOptions const& options() const { return options_; }
  // Before the first window only (a test build compares both designs).
  void set_share_web_process(bool share) { options_.share_web_process = share; }
  AssetTable const& assets() const { return assets_; }

 private:
  friend class WebWindow;
  void window_gone(WebWindow& window);
  // A live view whose web process a new window joins; none: the new window starts one of its own.
  WebKitWebView* web_process_partner() const;
  void run_shell_command(WebWindow& caller, ShellCommand command, BridgeRequest const& request, EnvelopeReply reply);
  Size initial_window_size();
  void fit_window(WebWindow& window, Size size);
  // The work area of the monitor the window is on (the primary one before it is placed).
  std::optional<WorkArea> window_work_area(WebWindow& window);
  void show_message_box(WebWindow& caller, MessageBoxSpec spec, EnvelopeReply reply);

  GtkApplication* app_;
  AssetTable const& assets_;
  ShellHandlers handlers_;
  ShellOptions options_;
  WebKitWebContext* context_ = nullptr;
  app_entry::CommandInvoker* invoker_ = nullptr;
  ShellObserver* observer_ = nullptr;
  std::vector<std::shared_ptr<WebWindow>> windows_;
  gboolean initial_prefer_dark_ = FALSE;
  // The colour the document windows last asked for: a new window starts with it, so a dark one never flashes white.
  std::optional<Rgba> document_background_;
};

// The `tolv` scheme on a context: secure, CORS-enabled, answering only from the shell's table.
void register_app_scheme(WebKitWebContext* context, GtkShell const& shell);

}  // namespace tolv::shell
