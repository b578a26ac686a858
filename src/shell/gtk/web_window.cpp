#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/clipboard_permission.hpp"
#include "shell/gtk/webview_pdf.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace tolv::shell {

namespace {

constexpr char kMessageHandler[] = "tolv";
constexpr char kOrigin[] = "tolv://localhost/";

std::string css_for(Rgba c) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "window { background-color: rgba(%u, %u, %u, %.4f); }", c.r, c.g, c.b,
                c.a / 255.0);
  return buffer;
}

GdkRGBA gdk_rgba(Rgba c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

bool has_uri_list(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

// A drag from outside the program carrying files; in-page drags stay WebKit's.
bool is_external_file_drag(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr && has_uri_list(context);
}

struct DeliveryData {
  std::weak_ptr<WebWindow> window;
  std::function<void(bool)> done;
};

void delivered_cb(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<DeliveryData> delivery(static_cast<DeliveryData*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  bool taken = false;
  if (value) {
    taken = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  if (delivery->done) delivery->done(taken);
}

}  // namespace

WebWindow::WebWindow(GtkShell& shell, WindowRecipe const& recipe) : shell_(shell), label_(recipe.label) {
  window_ = gtk_application_window_new(shell_.application());
  // A group of its own: a dialog's grab holds only the window that opened it. In the shared default group, a
  // message box in one window swallows the close requests (and keys) of every other window.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(window_));
  g_object_unref(group);
  gtk_window_set_title(GTK_WINDOW(window_), recipe.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(recipe.width)),
                              static_cast<int>(std::lround(recipe.height)));
  GdkGeometry geometry{};
  geometry.min_width = static_cast<int>(std::lround(recipe.min_width));
  geometry.min_height = static_cast<int>(std::lround(recipe.min_height));
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (!recipe.fit_to_monitor) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler, nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::tolv", G_CALLBACK(message_cb), this);
  std::string script = bridge_script(label_);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);

  settings_ = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings_, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings_, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings_, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings_, shell_.options().console_to_stdout);
  // Never used here, and each costs memory or a way in: 3D canvases, cameras and microphones, and pages kept alive
  // after they are left (a window never navigates away from its page). Plug-ins WebKitGTK no longer has at all.
  webkit_settings_set_enable_webgl(settings_, FALSE);
  webkit_settings_set_enable_media_stream(settings_, FALSE);
  webkit_settings_set_enable_page_cache(settings_, FALSE);

  background_ = recipe.background;
  make_view();
  g_signal_connect(window_, "delete-event", G_CALLBACK(delete_event_cb), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(destroy_cb), this);

  if (auto* observer = shell_.observer()) observer->page_starting(shell_, label_, content_);
  uri_ = std::string(kOrigin) + recipe.address;
  load_page();
}

void WebWindow::load_page() {
  host_load_pending_ = true;
  webkit_web_view_load_uri(view_, uri_.c_str());
}

void WebWindow::make_view() {
  // A related view shares its partner's web process and context; its settings and content manager (and so its
  // message handler, which knows this window) stay its own.
  WebKitWebView* partner = shell_.web_process_partner();
  view_ = WEBKIT_WEB_VIEW(partner ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", partner, "user-content-manager",
                                                 content_, "settings", settings_, nullptr)
                                  : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context(),
                                                 "user-content-manager", content_, "settings", settings_, nullptr));
  set_background(background_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy_cb), this);
  g_signal_connect(view_, "create", G_CALLBACK(create_cb), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(load_changed_cb), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(uri_changed_cb), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(web_process_terminated_cb), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(button_press_cb), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(context_menu_cb), this);
  answer_clipboard_permission_requests(view_);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(drag_motion_cb), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(drag_drop_cb), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(drag_data_received_cb), this);
  connect_print_dialog(view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void WebWindow::replace_view() {
  if (gone_) return;
  GtkWidget* old = GTK_WIDGET(view_);
  g_signal_handlers_disconnect_by_data(old, this);
  gtk_widget_destroy(old);
  page_loaded_ = false;
  // The new view starts a process or joins one already started by another window that lost its page.
  make_view();
  web_process_gone_ = false;
  gtk_widget_show(GTK_WIDGET(view_));
  load_page();
}

WebWindow::~WebWindow() {
  if (!gone_ && window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (css_) g_object_unref(css_);
  if (settings_) g_object_unref(settings_);
}

void WebWindow::set_background(Rgba color) {
  background_ = color;
  GdkRGBA rgba = gdk_rgba(color);
  webkit_web_view_set_background_color(view_, &rgba);
  std::string css = css_for(color);
  gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
}

int WebWindow::scale_factor() const { return gone_ ? 1 : gtk_widget_get_scale_factor(window_); }

void WebWindow::deliver(std::string_view event, std::string_view payload_json, std::function<void(bool)> done) {
  if (gone_ || web_process_gone_) {
    if (done) done(false);
    return;
  }
  std::string message = event_message(event, payload_json);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(message.c_str()));
  auto* data = new DeliveryData{weak_from_this(), std::move(done)};
  webkit_web_view_call_async_javascript_function(view_, kDispatchFunction.data(), kDispatchFunction.size(),
                                                 g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
                                                 delivered_cb, data);
}

void WebWindow::request_close() {
  if (!gone_) gtk_window_close(GTK_WINDOW(window_));
}

void WebWindow::destroy() {
  if (!gone_) gtk_widget_destroy(window_);
}

void WebWindow::begin_move_drag() {
  if (gone_ || !last_press_.valid) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_.button), last_press_.x_root,
                             last_press_.y_root, last_press_.time);
}

void WebWindow::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The reply and its context stay alive until the answer, which may come later from a worker through the queue.
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  EnvelopeReply answer = [context, reply](std::string envelope) {
    JSCValue* result = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  char const* uri = gone_ ? nullptr : webkit_web_view_get_uri(view_);
  if (!uri || !is_own_page(uri)) return answer(reply_error(kForeignPageText));
  if (!jsc_value_is_string(value)) return answer(reply_error("invalid bridge message: expected the JSON text of an object"));
  char* text = jsc_value_to_string(value);
  auto request = parse_bridge_message(text ? text : "");
  g_free(text);
  if (!request) return answer(reply_error(request.error()));
  shell_.route(*this, std::move(*request), std::move(answer));
}

gboolean WebWindow::message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
  static_cast<WebWindow*>(self)->on_message(value, reply);
  return TRUE;
}

namespace {

char const* uri_of(WebKitNavigationAction* action) {
  char const* uri = action ? webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)) : nullptr;
  return uri ? uri : "";
}

}  // namespace

void WebWindow::report_refusal(std::string_view what, std::string_view uri) {
  if (auto* observer = shell_.observer()) observer->refused(shell_, *this, what, uri);
}

gboolean WebWindow::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // The view goes only where the host itself sends it: its page, once. A link, a form, a script's address or
      // reload, even a fragment or another path of the origin, would drop the document the page holds (and a
      // link to the outside would be fetched before this answer stops it).
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      char const* uri = uri_of(action);
      bool host_load = self->host_load_pending_ && is_own_page(uri) &&
                       webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER;
      if (host_load) {
        self->host_load_pending_ = false;
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
        self->report_refusal("navigation", uri);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      webkit_policy_decision_ignore(decision);
      self->report_refusal("new-window", uri_of(webkit_navigation_policy_decision_get_navigation_action(
                                             WEBKIT_NAVIGATION_POLICY_DECISION(decision))));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* WebWindow::create_cb(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  static_cast<WebWindow*>(data)->report_refusal("window", uri_of(action));
  return nullptr;
}

void WebWindow::load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) self->page_loaded_ = false;
  if (event != WEBKIT_LOAD_FINISHED) return;
  self->page_loaded_ = true;
  self->web_process_gone_ = false;
  self->reloads_since_load_ = 0;
  if (auto* observer = self->shell_.observer()) observer->page_loaded(self->shell_, *self);
}

void WebWindow::uri_changed_cb(WebKitWebView* view, GParamSpec*, gpointer data) {
  // The address carries what the window shows; a view that lost its process no longer says it.
  char const* uri = webkit_web_view_get_uri(view);
  if (uri && is_own_page(uri)) static_cast<WebWindow*>(data)->uri_ = uri;
}

void WebWindow::web_process_terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  static_cast<WebWindow*>(data)->on_web_process_gone(reason);
}

void WebWindow::on_web_process_gone(WebKitWebProcessTerminationReason reason) {
  // No page left to ask: until it is back, a close goes straight through.
  web_process_gone_ = true;
  if (gone_) return;
  char const* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "was ended"
                                                                       : "crashed";
  // A page that dies again before it has loaded would die in a loop: it is left blank then.
  bool again = reloads_since_load_ > 0;
  std::fprintf(stderr, "Tolv: the page of window `%s` %s; %s\n", label_.c_str(), why,
               again ? "it died again while loading, so it is not loaded again" : "loading it again");
  std::fflush(stderr);
  if (auto* observer = shell_.observer()) observer->page_lost(shell_, *this);
  MessageBoxSpec spec;
  spec.kind = MessageKind::warning;
  spec.buttons = {"OK"};
  if (again) {
    spec.message = "This window's page stopped working again and could not be shown. Changes not saved in this "
                   "window are lost. Close the window and open the document again.";
  } else {
    spec.message = "This window's page stopped working and has been loaded again. Changes not saved in this window "
                   "are lost.";
    ++reloads_since_load_;
    // The page's address carries what the window shows, so loading it again reopens its document from the disk.
    // A new view, not a reload: a reloaded view would start a process of its own, while every window that lost
    // its page at once joins the first one rebuilt. After this signal, once every such window has heard of it.
    std::weak_ptr<WebWindow> weak = weak_from_this();
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::weak_ptr<WebWindow>> owned(static_cast<std::weak_ptr<WebWindow>*>(data));
          if (auto window = owned->lock()) window->replace_view();
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<WebWindow>(weak));
  }
  shell_.show_message_box(*this, std::move(spec), [](std::string) {});
}

gboolean WebWindow::delete_event_cb(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->web_process_gone_ || !self->page_loaded_) return FALSE;
  std::weak_ptr<WebWindow> weak = self->weak_from_this();
  self->deliver(kCloseRequestedEvent, "null", [weak](bool taken) {
    if (taken) return;  // the page's listener decides and destroys the window itself
    if (auto window = weak.lock()) window->destroy();
  });
  return TRUE;
}

void WebWindow::destroy_cb(GtkWidget*, gpointer data) { static_cast<WebWindow*>(data)->on_destroyed(); }

void WebWindow::on_destroyed() {
  if (gone_) return;
  gone_ = true;
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandler);
  shell_.window_gone(*this);  // may drop the last reference to this object: nothing may follow
}

gboolean WebWindow::button_press_cb(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->last_press_.button = event->button;
  self->last_press_.x_root = static_cast<gint>(event->x_root);
  self->last_press_.y_root = static_cast<gint>(event->y_root);
  self->last_press_.time = event->time;
  self->last_press_.valid = true;
  return FALSE;
}

gboolean WebWindow::context_menu_cb(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) {
  // The page must not be reloaded or navigated from the menu: that would drop the document without asking.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  g_list_free(items);
  return FALSE;
}

gboolean WebWindow::drag_motion_cb(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_external_file_drag(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean WebWindow::drag_drop_cb(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer data) {
  if (!is_external_file_drag(context)) return FALSE;
  auto* self = static_cast<WebWindow*>(data);
  self->drop_pending_ = true;
  self->drop_x_ = x;
  self->drop_y_ = y;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void WebWindow::drag_data_received_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                      guint, guint time, gpointer user) {
  auto* self = static_cast<WebWindow*>(user);
  if (!self->drop_pending_) return;  // WebKit's own drag data
  self->drop_pending_ = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(file);
        g_free(file);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  self->drop_files(std::move(paths), self->drop_x_, self->drop_y_);
}

void WebWindow::drop_files(std::vector<std::string> paths, double x, double y) {
  if (shell_.handlers().files_dropped) shell_.handlers().files_dropped(label_, paths);
  // The page gets the position in physical pixels, as the facade expects.
  double scale = scale_factor();
  nlohmann::json payload = {{"type", "drop"}, {"paths", nlohmann::json::array()},
                            {"position", {{"x", x * scale}, {"y", y * scale}}}};
  for (auto const& p : paths) payload["paths"].push_back(text::lossy_utf8(p));
  deliver(kDragDropEvent, payload.dump());
}

}  // namespace tolv::shell
