// The program with test hooks, built beside `tolv` and never installed. With TOLV_E2E_DRIVER="<in fd>,<out fd>"
// a test script drives it over those pipes (e2e_driver.hpp; TOLV_E2E_INIT_SCRIPT names a file run at the start of
// every page). Otherwise the single-script mode below serves the smoke tests.
// TOLV_E2E_SCRIPT names a file holding the body of an async function. Once the window TOLV_E2E_LABEL ("main" by
// default) has loaded, the body runs in its page and the result is printed as one line "E2E-RESULT <json>". The
// body sees `lostPages`, how many times that window's web process has ended before.
// TOLV_E2E_SNAPSHOT names a PNG file for a picture of that window's page taken after the script;
// TOLV_E2E_ANSWER_DIALOG=N presses the button N of every message box that opens, after printing
// "E2E-DIALOG <json>" with its texts and button labels as shown. TOLV_E2E_DROP (paths separated by ":") is dropped on that window at (10, 20) half a second after the script
// starts, as a drop from outside would be. TOLV_E2E_QUIT=1 ends the program afterwards. The page may print lines of its own through the handler "e2e".
// TOLV_E2E_EACH names a script body run, not awaited, in every other window once its page has loaded.
// A page line "KEY <name>" (a GDK key name) is not printed: that key is pressed and released on its window, as the
// keyboard would, so the page sees a real user gesture. The shell's refusals print "E2E-REFUSED <what> <uri>".
// When the window's web process ends ("E2E-LOST <label>"), a script still running there is dropped and runs again
// once the page has loaded anew.
#include <cairo.h>
#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell/gtk/main/e2e_driver.hpp"
#include "shell/gtk/main/e2e_file_dialogs.hpp"
#include "shell/gtk/main/e2e_service.hpp"
#include "shell/gtk/startup.hpp"
#include "update_service/update_config.hpp"

namespace {

using tolv::shell::GtkShell;
using tolv::shell::WebWindow;

std::string env(char const* name, char const* fallback = "") {
  char const* v = std::getenv(name);
  return v ? v : fallback;
}

std::string file_text(std::string const& path) {
  std::ifstream in(path);
  std::stringstream body;
  body << in.rdbuf();
  return body.str();
}

struct Run {
  GtkShell* shell;
  std::weak_ptr<WebWindow> window;
  int generation;  // of the target's page when the script started
};

// Counts the target window's lost pages; a script whose page was lost meanwhile is dropped.
int lost_pages = 0;
bool script_started = false;

void finish(Run* run) {
  std::unique_ptr<Run> owned(run);
  if (env("TOLV_E2E_QUIT") == "1") g_application_quit(G_APPLICATION(run->shell->application()));
}

void snapshot_cb(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface) {
    std::string path = env("TOLV_E2E_SNAPSHOT");
    auto status = cairo_surface_write_to_png(surface, path.c_str());
    std::printf("E2E-SNAPSHOT %s %s\n", status == CAIRO_STATUS_SUCCESS ? "ok" : "failed", path.c_str());
    cairo_surface_destroy(surface);
  } else {
    std::printf("E2E-SNAPSHOT failed %s\n", error ? error->message : "");
  }
  if (error) g_error_free(error);
  std::fflush(stdout);
  finish(static_cast<Run*>(data));
}

void print_result(Run* run, JSCValue* value, GError* error);

void script_done_cb(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    // The call may fail before the loss of its page is signalled: decide a little later.
    struct Late {
      Run* run;
      GError* error;
    };
    g_timeout_add(500, +[](gpointer p) -> gboolean {
      std::unique_ptr<Late> late(static_cast<Late*>(p));
      if (late->run->generation != lost_pages) {
        delete late->run;
        g_error_free(late->error);
      } else {
        print_result(late->run, nullptr, late->error);
      }
      return G_SOURCE_REMOVE;
    }, new Late{run, error});
    return;
  }
  print_result(run, value, error);
}

void print_result(Run* run, JSCValue* value, GError* error) {
  if (value) {
    char* json = jsc_value_to_json(value, 0);
    std::printf("E2E-RESULT %s\n", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  } else {
    std::printf("E2E-RESULT {\"script_error\":\"%s\"}\n", error ? error->message : "unknown");
  }
  if (error) g_error_free(error);
  std::fflush(stdout);
  auto window = run->window.lock();
  if (!env("TOLV_E2E_SNAPSHOT").empty() && window) {
    webkit_web_view_get_snapshot(window->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, snapshot_cb, run);
    return;
  }
  finish(run);
}

void press_key(WebKitWebView* view, char const* name) {
  guint keyval = gdk_keyval_from_name(name);
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkDisplay* display = gdk_display_get_default();
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (keyval == GDK_KEY_VoidSymbol || !window ||
      !gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) || n == 0) {
    std::printf("E2E-KEY failed %s\n", name);
    return;
  }
  gtk_widget_grab_focus(GTK_WIDGET(view));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// The page's own lines, printed at once: webkit.messageHandlers.e2e.postMessage(text) -> "E2E-LOG <text>".
// `window` is the page's top-level window: its view is replaced when the page is lost.
void log_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer window) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (text && g_str_has_prefix(text, "KEY ")) {
    press_key(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))), text + 4);
    g_free(text);
    return;
  }
  std::printf("E2E-LOG %s\n", text ? text : "");
  std::fflush(stdout);
  g_free(text);
}

std::string json_text(char const* text) {
  std::string out = "\"";
  for (char const* c = text ? text : ""; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    if (static_cast<unsigned char>(*c) < 0x20) continue;
    out += *c;
  }
  return out + "\"";
}

// Finds open message boxes, reports what they show, and answers them.
gboolean answer_dialogs(gpointer) {
  int button = std::atoi(env("TOLV_E2E_ANSWER_DIALOG").c_str());
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next) {
    if (!GTK_IS_MESSAGE_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
    GtkWidget* dialog = GTK_WIDGET(t->data);
    gchar* text = nullptr;
    gboolean markup = FALSE;
    g_object_get(dialog, "text", &text, "use-markup", &markup, nullptr);
    std::string labels = "[";
    for (int response = 0; response < 8; ++response) {
      GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
      if (!b || !GTK_IS_BUTTON(b)) continue;
      if (labels.size() > 1) labels += ",";
      labels += json_text(gtk_button_get_label(GTK_BUTTON(b)));
      labels += gtk_button_get_use_underline(GTK_BUTTON(b)) ? ",\"mnemonic\"" : "";
    }
    std::printf("E2E-DIALOG {\"text\":%s,\"title\":%s,\"markup\":%s,\"buttons\":%s]}\n", json_text(text).c_str(),
                json_text(gtk_window_get_title(GTK_WINDOW(dialog))).c_str(), markup ? "true" : "false", labels.c_str());
    std::fflush(stdout);
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(dialog), button);
  }
  g_list_free(toplevels);
  return G_SOURCE_CONTINUE;
}

class E2eObserver final : public tolv::shell::ShellObserver {
 public:
  void page_loaded(GtkShell& shell, WebWindow& window) override {
    std::printf("E2E-LOADED %s %s\n", window.label().c_str(), webkit_web_view_get_uri(window.view()));
    std::fflush(stdout);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window.view());
    if (!g_object_get_data(G_OBJECT(content), "e2e-log")) {
      g_object_set_data(G_OBJECT(content), "e2e-log", content);
      webkit_user_content_manager_register_script_message_handler(content, "e2e");
      g_signal_connect(content, "script-message-received::e2e", G_CALLBACK(log_cb), window.window());
    }
    if (window.label() != env("TOLV_E2E_LABEL", "main") && !env("TOLV_E2E_EACH").empty()) {
      std::string each = file_text(env("TOLV_E2E_EACH"));
      webkit_web_view_call_async_javascript_function(window.view(), each.c_str(), static_cast<gssize>(each.size()),
                                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    if (script_started || window.label() != env("TOLV_E2E_LABEL", "main")) return;
    std::string path = env("TOLV_E2E_SCRIPT");
    if (path.empty()) return;
    bool first = lost_pages == 0;
    script_started = true;
    std::ifstream in(path);
    std::stringstream body;
    body << in.rdbuf();
    std::string script = body.str();
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "lostPages", g_variant_new_int32(lost_pages));
    webkit_web_view_call_async_javascript_function(window.view(), script.c_str(), static_cast<gssize>(script.size()),
                                                   g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                   script_done_cb,
                                                   new Run{&shell, window.weak_from_this(), lost_pages});
    if (!first) return;
    if (!env("TOLV_E2E_ANSWER_DIALOG").empty()) g_timeout_add(100, answer_dialogs, nullptr);
    if (!env("TOLV_E2E_DROP").empty()) {
      g_timeout_add(500, +[](gpointer data) -> gboolean {
        std::unique_ptr<std::weak_ptr<WebWindow>> weak(static_cast<std::weak_ptr<WebWindow>*>(data));
        std::vector<std::string> paths;
        std::stringstream list(env("TOLV_E2E_DROP"));
        for (std::string path; std::getline(list, path, ':');) paths.push_back(path);
        if (auto target = weak->lock()) target->drop_files(paths, 10, 20);
        return G_SOURCE_REMOVE;
      }, new std::weak_ptr<WebWindow>(window.weak_from_this()));
    }
  }

  void refused(GtkShell&, WebWindow&, std::string_view what, std::string_view uri) override {
    std::printf("E2E-REFUSED %.*s %.*s\n", int(what.size()), what.data(), int(uri.size()), uri.data());
    std::fflush(stdout);
  }

  void page_lost(GtkShell&, WebWindow& window) override {
    std::printf("E2E-LOST %s\n", window.label().c_str());
    std::fflush(stdout);
    if (window.label() != env("TOLV_E2E_LABEL", "main")) return;
    ++lost_pages;
    script_started = false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Update checks go to a closed port here, never to the release address.
  auto updates = tolv::update_service::release_update_config();
  updates.endpoints = {"https://127.0.0.1:9/latest.json"};
  tolv::shell::ProgramServices services{tolv::e2e::test_service_from_env(), std::move(updates)};
  tolv::e2e::answer_file_dialogs_from_env();
  int in_fd = -1, out_fd = -1;
  if (std::sscanf(env("TOLV_E2E_DRIVER").c_str(), "%d,%d", &in_fd, &out_fd) == 2) {
    std::string init;
    if (auto path = env("TOLV_E2E_INIT_SCRIPT"); !path.empty()) {
      std::ifstream in(path);
      std::stringstream body;
      body << in.rdbuf();
      init = body.str();
    }
    // A test script that goes away must not take the program down with a signal mid-write.
    std::signal(SIGPIPE, SIG_IGN);
    static tolv::e2e::Driver driver(in_fd, out_fd, init);
    return tolv::shell::run_tolv(argc, argv, &driver, std::move(services));
  }
  static E2eObserver observer;
  return tolv::shell::run_tolv(argc, argv, &observer, std::move(services));
}
