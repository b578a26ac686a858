/*
 * Lets a test script drive the running program over two file descriptors, with one JSON object a
 * line in each direction. Input bytes are gathered into lines, each line is parsed and its id
 * remembered, and handle() runs the op and answers through a Done callback, at once or later from
 * the main loop. Ops that take time (waiting for a window, scripts in a page, xdotool input,
 * snapshots) keep their state in a heap object that the finishing callback takes over and frees.
 * The driver also watches the shell: it sends page events unasked and logs answered commands for
 * later queries. attached() has to come before the first request, since it sets the shell pointer
 * and starts the watch on the input.
 */
#include "shell/gtk/main/e2e_driver.hpp"

#include "command_seams/services.hpp"

#include <cairo.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtkunixprint.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

namespace tolv::e2e {

namespace {

using shell::GtkShell;
using shell::WebWindow;

// Beyond this the oldest entries go, while the sequence numbers keep rising: if they start at 1,
// the log begins at seq 2 after 5001 commands.
constexpr size_t kCommandLogLimit = 5000;
// Only stops an xdotool that hangs: a long text typed on a busy machine takes its delays and much more.
constexpr int kInputTimeoutMs = 120000;

// Milliseconds on the monotonic clock, the one AnsweredCommand uses, so event times and command
// times can be subtracted from each other. 1500000 microseconds give 1500.0.
double now_ms() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

std::string label_of(Json const& request) { return request.value("label", std::string("main")); }

// Text that is not JSON gives null instead of an exception. eval_cb needs that, because it is
// called from C code that an exception must not unwind through.
Json parse_or_null(std::string const& text) {
  auto value = Json::parse(text, nullptr, false);
  return value.is_discarded() ? Json() : value;
}

// Polls `step` every 10 ms until it gives an answer, or answers the timeout text.
void poll(std::function<std::optional<Answer>()> step, int timeout_ms, std::string what, Done done) {
  // The first try is made at once, so a condition that already holds is answered without a timer
  // or an allocation.
  if (auto first = step()) return done(std::move(*first));
  struct Poll {
    std::function<std::optional<Answer>()> step;
    double deadline;
    std::string what;
    Done done;
  };
  // The timer source holds the only pointer to this object; the tick that answers deletes it.
  auto* p = new Poll{std::move(step), now_ms() + timeout_ms, std::move(what), std::move(done)};
  g_timeout_add(10, +[](gpointer data) -> gboolean {
    auto* p = static_cast<Poll*>(data);
    std::optional<Answer> answer = p->step();
    // The step runs before the clock is looked at, so a condition that comes true on the last tick
    // still counts as success and not as a timeout.
    if (!answer && now_ms() < p->deadline) return G_SOURCE_CONTINUE;
    // Ownership is taken only on the final tick, as the ones before it leave the object for the
    // next. It outlives the call of done and is freed on return.
    std::unique_ptr<Poll> owned(p);
    p->done(answer ? std::move(*answer) : Answer::error("timed out waiting for " + p->what));
    return G_SOURCE_REMOVE;
  }, p);
}

// --- evaluating in a page -------------------------------------------------------------------------------------

struct EvalCall {
  Done done;
  // Source id of the timeout, or 0 once it has fired; g_source_remove must not be given the id of
  // a source that is already gone.
  guint timer = 0;
  // Set when the timeout has answered, so that a result arriving later does not answer the same
  // request twice.
  bool answered = false;
};

// Takes the call over from evaluate() and frees it on each way out. The finish function is called
// even for a call given up, since it hands over the value or the error that has to be released.
void eval_cb(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvalCall> call(static_cast<EvalCall*>(data));
  // The timer keeps a raw pointer to the call, so it has to go before the call is freed at the end
  // of this function.
  if (call->timer) g_source_remove(call->timer);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (call->answered) {  // given up already
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    return;
  }
  if (!value) {
    std::string text = error ? error->message : "the script failed";
    if (error) g_error_free(error);
    return call->done(Answer::error(text));
  }
  // undefined and functions have no JSON form: they answer null.
  char* json = jsc_value_to_json(value, 0);
  Json answer = json ? parse_or_null(json) : Json();
  g_free(json);
  g_object_unref(value);
  call->done(Answer{true, std::move(answer)});
}

// The body of an async function; `args` holds the request's arguments.
void evaluate(WebWindow& window, std::string const& body, Json const& args, int timeout_ms, Done done) {
  // The arguments travel as one JSON string in a variable and are parsed in the page, so quotes or
  // line breaks in them need no escaping in the source. With args {"a":2} the body "return args.a
  // + 1" answers 3.
  std::string function = "const args = JSON.parse(__e2eArgs);\n" + body;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "__e2eArgs", g_variant_new_string(args.dump().c_str()));
  // From here the call belongs to eval_cb. The timer may answer through it but must not delete it,
  // because WebKit still holds the pointer.
  auto* call = new EvalCall{std::move(done)};
  // WebKit answers a pending promise only when it settles: the timer answers for it, and the call is dropped
  // whenever WebKit finishes (never, for a promise that never settles).
  struct Timer {
    EvalCall* call;
    int timeout_ms;
  };
  // The destroy notify frees the Timer both when the timeout fires and when eval_cb removes the
  // source early, so neither path has to do it.
  call->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(timeout_ms), +[](gpointer data) -> gboolean {
    auto* t = static_cast<Timer*>(data);
    // Cleared because returning G_SOURCE_REMOVE ends this source; eval_cb then finds 0 and leaves
    // it alone.
    t->call->timer = 0;
    t->call->answered = true;
    t->call->done(Answer::error("the script did not answer within " + std::to_string(t->timeout_ms) + " ms"));
    return G_SOURCE_REMOVE;
  }, new Timer{call, timeout_ms}, +[](gpointer data) { delete static_cast<Timer*>(data); });
  // No world name is given, so the body runs in the page's own script world and sees its globals.
  webkit_web_view_call_async_javascript_function(window.view(), function.c_str(), static_cast<gssize>(function.size()),
                                                 g_variant_builder_end(&builder), nullptr, nullptr, nullptr, eval_cb,
                                                 call);
}

// --- real input through XTest ---------------------------------------------------------------------------------

struct InputRun {
  Done done;
  // The reference from g_subprocess_newv, held until input_done_cb releases it; the timer needs it
  // to end the process.
  GSubprocess* process;
  guint timer = 0;
};

// Answers only after GTK has had its turn with the input. The low-priority idle runs when no
// event, redraw or ordinary idle source is ready, so a script that reads the page after the answer
// is less likely to see the state from before the key or click.
void settle_then(Done done, Answer answer) {
  // What xdotool sent is in the X server; a round trip and a low-priority idle let GTK take it in first.
  gdk_display_sync(gdk_display_get_default());
  auto* pending = new std::pair<Done, Answer>(std::move(done), std::move(answer));
  g_idle_add_full(G_PRIORITY_LOW, +[](gpointer data) -> gboolean {
    std::unique_ptr<std::pair<Done, Answer>> owned(static_cast<std::pair<Done, Answer>*>(data));
    owned->first(std::move(owned->second));
    return G_SOURCE_REMOVE;
  }, pending, nullptr);
}

// Runs once for each process that started, also after the timeout has killed it, so this is the
// one place where the timer, the process reference and the run are released.
void input_done_cb(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<InputRun> run(static_cast<InputRun*>(data));
  if (run->timer) g_source_remove(run->timer);
  GError* error = nullptr;
  char* err_text = nullptr;
  gboolean finished = g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr, &err_text, &error);
  Answer answer{true, Json()};
  // The exit status may be asked only of a process that exited by itself, hence the order of the
  // two tests in the second branch: an end by signal counts as failure without its status being
  // read.
  if (!finished) {
    answer = Answer::error(std::string("xdotool failed: ") + (error ? error->message : ""));
  } else if (!g_subprocess_get_if_exited(run->process) || g_subprocess_get_exit_status(run->process) != 0) {
    answer = Answer::error(std::string("xdotool failed: ") + (err_text ? err_text : "killed"));
  }
  if (error) g_error_free(error);
  g_free(err_text);
  g_object_unref(run->process);
  settle_then(std::move(run->done), std::move(answer));
}

// Starts xdotool directly and not through a shell, so spaces and quotes in an argument arrive as
// they are. The argv pointers lead into args, which therefore has to stay unchanged until the
// process is started.
void run_xdotool(std::vector<std::string> const& args, Done done) {
  std::vector<char const*> argv{"xdotool"};
  for (auto const& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(argv.data(),
                                           static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                                         G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                           &error);
  if (!process) {
    std::string text = std::string("xdotool could not start: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    return done(Answer::error(text));
  }
  auto* run = new InputRun{std::move(done), process};
  // The timeout only kills the process. The answer still comes from input_done_cb, which sees the
  // exit, so done is called from one place.
  run->timer = g_timeout_add(kInputTimeoutMs, +[](gpointer data) -> gboolean {
    auto* run = static_cast<InputRun*>(data);
    run->timer = 0;
    g_subprocess_force_exit(run->process);
    return G_SOURCE_REMOVE;
  }, run);
  g_subprocess_communicate_utf8_async(process, nullptr, nullptr, input_done_cb, run);
}

// The window gets the keyboard (no window manager runs under Xvfb, so the test asks X itself), then the input.
std::optional<std::vector<std::string>> focus_args(WebWindow& window) {
  // Null until the window is realized, and not an X11 window on another backend; in both cases
  // there is no id for xdotool to focus.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window()));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
  gtk_window_present(window.window());
  gtk_widget_grab_focus(GTK_WIDGET(window.view()));
  // The beginning of a command chain to which the caller appends the input. --sync makes xdotool
  // wait until the focus has moved, or the first keys could go to the window that had it before.
  return std::vector<std::string>{"windowfocus", "--sync", std::to_string(gdk_x11_window_get_xid(gdk))};
}

// A point of the page (CSS pixels of the view) on the screen.
std::pair<int, int> screen_point(WebWindow& window, double x, double y) {
  // Adds the window's origin on the screen, the view's offset in the window and the rounded point.
  // With an origin of (100, 50), a view at (0, 30) and the point (10.4, 20.6) the result is (110,
  // 101).
  GtkWidget* top = GTK_WIDGET(window.window());
  int tx = 0, ty = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(window.view()), top, 0, 0, &tx, &ty);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return {ox + tx + static_cast<int>(std::lround(x)), oy + ty + static_cast<int>(std::lround(y))};
}

// Takes the point as a JSON array [x, y] and appends a mousemove; at() and get() throw if a
// coordinate is missing or is not a number.
void add_move(std::vector<std::string>& args, WebWindow& window, Json const& point) {
  auto [x, y] = screen_point(window, point.at(0).get<double>(), point.at(1).get<double>());
  args.insert(args.end(), {"mousemove", std::to_string(x), std::to_string(y)});
}

// xdotool sends a key the keymap lacks (a character, or a key such as dead_acute) by binding it to a spare key for
// the press and taking the binding back right after; GTK reads the keymap only when it handles the press, which on a
// busy machine is after that, and the key is lost. So the test build binds such keys itself, to spare keys, for the
// rest of the run: xdotool then finds them in the keymap, and GTK sees the new keymap before the press.
void bind_missing_keyvals(std::vector<guint> const& keyvals) {
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  static std::set<guint> ours;  // GTK's keymap may not show a binding of this call yet
  bool changed = false;
  for (guint keyval : keyvals) {
    if (keyval == 0 || keyval == GDK_KEY_VoidSymbol) continue;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // Bindings made here are looked up first. In that case keys stays null, which g_free accepts.
    bool bound = ours.contains(keyval) || (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0);
    g_free(keys);
    if (bound) continue;
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(x, &low, &high);
    // Read again for each missing key, because the round before may have filled the key code that
    // was spare until then.
    KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(low), high - low + 1, &per);
    if (!map) return;
    int spare = 0;
    // Searches from the highest key code down for one whose symbols are all empty. The table has
    // `per` entries for each code, starting at `low`: with low 8 and per 7, code 10 has the
    // entries 14 to 20.
    for (int code = high; code >= low && !spare; --code) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[(code - low) * per + i] == NoSymbol;
      if (empty) spare = code;
    }
    XFree(map);
    if (!spare) return;  // xdotool's own binding is left to try
    // The same symbol without and with Shift, so the key gives the wanted character whichever of
    // the two levels is in force.
    KeySym syms[2] = {keyval, keyval};
    XChangeKeyboardMapping(x, spare, 2, syms, 1);
    // Waits until the server has taken the new mapping, so that xdotool, a separate client, finds
    // it. False keeps the events already queued for GTK.
    XSync(x, False);
    ours.insert(keyval);
    changed = true;
  }
  if (changed) gdk_display_sync(display);
}

void bind_missing_characters(std::string const& text) {
  // Stepping from character to character relies on valid UTF-8; for other text nothing is bound.
  if (!g_utf8_validate(text.c_str(), -1, nullptr)) return;
  std::vector<guint> keyvals;
  for (char const* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c < 0x20 || c == 0x7f) continue;  // xdotool sends these as keys of their own (Return, Tab)
    // A character without a keysym of its own gets its code point plus 0x01000000, so U+1F600
    // becomes 0x0101F600.
    keyvals.push_back(gdk_unicode_to_keyval(c));
  }
  bind_missing_keyvals(keyvals);
}

// Keys as xdotool names them ("ctrl+shift+Prior", "dead_acute"); a modifier's own name is in every keymap.
void bind_missing_keys(Json const& keys) {
  std::vector<guint> keyvals;
  for (auto const& k : keys) {
    if (!k.is_string()) continue;
    std::string spec = k.get<std::string>();
    auto cut = spec.rfind('+');
    // Takes what follows the last plus sign: "ctrl+shift+Prior" gives "Prior". With nothing after
    // it, as in "ctrl++", the whole text is looked up, names no key and is skipped.
    std::string name = cut == std::string::npos || cut + 1 == spec.size() ? spec : spec.substr(cut + 1);
    if (guint keyval = gdk_keyval_from_name(name.c_str()); keyval != GDK_KEY_VoidSymbol) keyvals.push_back(keyval);
  }
  bind_missing_keyvals(keyvals);
}

// Puts focus, movement and input into a single xdotool command line, so the steps run in order in
// one process and no other request's input falls between them.
void send_input(WebWindow& window, std::string const& op, Json const& request, Done done) {
  auto args = focus_args(window);
  if (!args) return done(Answer::error("real input needs an X11 window"));
  if (op == "key") {
    Json keys = request.at("keys");
    // A single key may be given as a plain string; from here on it is a list of one.
    if (keys.is_string()) keys = Json::array({keys});
    bind_missing_keys(keys);
    args->insert(args->end(), {"key", "--delay", std::to_string(request.value("delay_ms", 20))});
    for (auto const& k : keys) args->push_back(k.get<std::string>());
  } else if (op == "type") {
    bind_missing_characters(request.at("text").get<std::string>());
    // The -- ends the options, so that a text beginning with a dash is typed and not read as a
    // flag.
    args->insert(args->end(), {"type", "--delay", std::to_string(request.value("delay_ms", 12)), "--",
                               request.at("text").get<std::string>()});
  } else if (op == "click" || op == "move") {
    add_move(*args, window, Json::array({request.at("x"), request.at("y")}));
    if (op == "click") {
      // Modifier keys held around the click, as in a Ctrl+click.
      std::vector<std::string> held;
      if (auto it = request.find("modifiers"); it != request.end() && it->is_array())
        for (auto const& m : *it) held.push_back(m.get<std::string>());
      // The modifiers go down before the click and up after it in the same chain; left down, they
      // would affect later input. For ["ctrl"] and count 2 the chain ends in: keydown ctrl click
      // --repeat 2 --delay 80 1 keyup ctrl.
      for (auto const& m : held) args->insert(args->end(), {"keydown", m});
      args->insert(args->end(), {"click", "--repeat", std::to_string(request.value("count", 1)), "--delay", "80",
                                 std::to_string(request.value("button", 1))});
      for (auto const& m : held) args->insert(args->end(), {"keyup", m});
    }
  } else if (op == "press" || op == "release") {
    // Half a click, so that a test can wait for what a held button does (a drag's scrolling) before letting go.
    add_move(*args, window, Json::array({request.at("x"), request.at("y")}));
    // After a press the button stays down in the X server when xdotool ends. It takes a release
    // with the same button number to let it go.
    args->insert(args->end(), {op == "press" ? "mousedown" : "mouseup", std::to_string(request.value("button", 1))});
  } else {  // drag
    std::string button = std::to_string(request.value("button", 1));
    add_move(*args, window, request.at("from"));
    // The pauses of 0.05 seconds keep the press, the movement and the release apart in time. The
    // pointer goes from one point to the other in one step.
    args->insert(args->end(), {"mousedown", button, "sleep", "0.05"});
    add_move(*args, window, request.at("to"));
    args->insert(args->end(), {"sleep", "0.05", "mouseup", button});
  }
  run_xdotool(*args, std::move(done));
}

// --- message boxes and other dialogs --------------------------------------------------------------------------

void collect_buttons(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  // Walks the whole widget tree. gtk_container_forall also visits a container's internal children,
  // which gtk_container_foreach leaves out.
  if (GTK_IS_BUTTON(widget)) out.push_back(widget);
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), +[](GtkWidget* child, gpointer list) {
      collect_buttons(child, *static_cast<std::vector<GtkWidget*>*>(list));
    }, &out);
}

// Keeps the buttons that carry a response id, which are the ones that answer the dialog; a button
// somewhere in its content has none and drops out.
std::vector<GtkWidget*> action_buttons(GtkDialog* dialog) {
  std::vector<GtkWidget*> all, out;
  collect_buttons(GTK_WIDGET(dialog), all);
  for (auto* b : all)
    if (gtk_dialog_get_response_for_widget(dialog, b) != GTK_RESPONSE_NONE) out.push_back(b);
  return out;
}

// Hidden dialogs are left out. The order is that of GTK's list of toplevels, and answer_dialog and
// the dialog_key op both act on the first entry. Only the list is freed, as the windows belong to
// GTK.
std::vector<GtkDialog*> open_dialogs() {
  std::vector<GtkDialog*> out;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next)
    if (GTK_IS_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data))) out.push_back(GTK_DIALOG(t->data));
  g_list_free(toplevels);
  return out;
}

Json describe_dialog(GtkDialog* dialog) {
  Json d{{"kind", GTK_IS_MESSAGE_DIALOG(dialog) ? "message" : GTK_IS_FILE_CHOOSER(dialog) ? "file" : "dialog"},
         {"title", gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : ""}};
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    gboolean markup = FALSE;
    // g_object_get hands out copies of the strings, which is why both are freed below.
    g_object_get(dialog, "text", &text, "secondary-text", &secondary, "use-markup", &markup, nullptr);
    d["text"] = text ? text : "";
    d["secondary"] = secondary ? Json(secondary) : Json();
    d["markup"] = markup == TRUE;
    g_free(text);
    g_free(secondary);
  }
  if (GTK_IS_PRINT_UNIX_DIALOG(dialog)) {  // the page set-up it was opened with
    GtkPageSetup* page = gtk_print_unix_dialog_get_page_setup(GTK_PRINT_UNIX_DIALOG(dialog));
    // Replaces the "dialog" set above, as a print dialog is neither a message dialog nor a file
    // chooser.
    d["kind"] = "print";
    d["paper"] = gtk_paper_size_get_name(gtk_page_setup_get_paper_size(page));
    d["landscape"] = gtk_page_setup_get_orientation(page) == GTK_PAGE_ORIENTATION_LANDSCAPE;
    // In the order top, right, bottom, left, as in CSS.
    d["margins_mm"] = {gtk_page_setup_get_top_margin(page, GTK_UNIT_MM), gtk_page_setup_get_right_margin(page, GTK_UNIT_MM),
                       gtk_page_setup_get_bottom_margin(page, GTK_UNIT_MM), gtk_page_setup_get_left_margin(page, GTK_UNIT_MM)};
  }
  Json buttons = Json::array();
  for (auto* b : action_buttons(dialog)) {
    char const* label = gtk_button_get_label(GTK_BUTTON(b));
    // A button without a label still gets an entry, so the list matches action_buttons() position
    // by position.
    buttons.push_back(label ? label : "");
  }
  d["buttons"] = buttons;
  return d;
}

// Presses the button with the given label (or the given response) of the first open dialog. File dialogs are
// answered by the issue that builds them; until then they are listed but not answered.
Answer answer_dialog(Json const& request) {
  auto dialogs = open_dialogs();
  if (dialogs.empty()) return Answer::error("no dialog is open");
  GtkDialog* dialog = dialogs.front();
  if (GTK_IS_FILE_CHOOSER(dialog)) return Answer::error("answering file dialogs is not built yet");
  // Described before the press, because the response may close the dialog and destroy its widgets.
  Json described = describe_dialog(dialog);
  // A response id wins over a button label when the request has both.
  if (request.contains("response")) {
    gtk_dialog_response(dialog, request.at("response").get<int>());
    return Answer{true, described};
  }
  std::string wanted = request.at("button").get<std::string>();
  for (auto* b : action_buttons(dialog)) {
    char const* label = gtk_button_get_label(GTK_BUTTON(b));
    // The comparison is exact and uses the label as it was set, so the underscore of a mnemonic is
    // part of it: "_Cancel" does not match "Cancel".
    if (label && wanted == label) {
      gtk_button_clicked(GTK_BUTTON(b));
      return Answer{true, described};
    }
  }
  return Answer::error("the dialog has no button " + wanted);
}

// --- pictures -------------------------------------------------------------------------------------------------

struct SnapshotCall {
  Done done;
  std::string path;
};

// Writes the picture on the main thread before answering, so a success means that the PNG is there
// to be read. The surface belongs to this function, and its size is read before it is destroyed.
void snapshot_cb(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    std::string text = std::string("snapshot failed: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    return call->done(Answer::error(text));
  }
  cairo_status_t status = cairo_surface_write_to_png(surface, call->path.c_str());
  Json value{{"path", call->path},
             {"width", cairo_image_surface_get_width(surface)},
             {"height", cairo_image_surface_get_height(surface)}};
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return call->done(Answer::error("could not write " + call->path));
  call->done(Answer{true, value});
}

// --- windows --------------------------------------------------------------------------------------------------

Json describe_window(WebWindow& w) {
  int width = 0, height = 0;
  gtk_window_get_size(w.window(), &width, &height);
  char const* uri = webkit_web_view_get_uri(w.view());
  char const* title = gtk_window_get_title(w.window());
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window()));
  // Null for a window that is not realized yet or not on X11; a test can hand the number to other
  // X tools.
  Json xid = gdk && GDK_IS_X11_WINDOW(gdk) ? Json(static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk))) : Json();
  return Json{{"label", w.label()}, {"loaded", w.page_loaded()}, {"uri", uri ? uri : ""},
              {"title", title ? title : ""}, {"size", {width, height}}, {"xid", xid}};
}

// Opens a window as the program would and answers its label (null when an existing window was focused instead).
Answer open_window(GtkShell& shell, Json const& request) {
  // The create functions of the shell return nothing, so the new window is found by comparing the
  // labels before and after. With "main" before and "main", "a" after, the answer is "a".
  auto before = shell.labels();
  std::string kind = request.value("kind", std::string("document"));
  if (kind == "document") {
    shell.create_document_window(request.at("path").get<std::string>());
  } else if (kind == "untitled") {
    shell.create_untitled_window();
  } else if (kind == "settings") {
    shell.show_settings_window(request.contains("section") ? std::optional(request.at("section").get<std::string>())
                                                           : std::nullopt);
  } else {
    return Answer::error("unknown window kind " + kind);
  }
  for (auto const& label : shell.labels())
    if (std::find(before.begin(), before.end(), label) == before.end()) return Answer{true, Json{{"label", label}}};
  return Answer{true, Json{{"label", nullptr}}};
}

}  // namespace

Driver::Driver(int in_fd, int out_fd, std::string init_script)
    : in_fd_(in_fd), out_fd_(out_fd), init_script_(std::move(init_script)) {}

// Called from GtkShell::set_observer. The choice of separate web processes holds only for windows
// made afterwards, so the observer has to be set before the first window.
void Driver::attached(GtkShell& shell) {
  shell_ = &shell;
  // TOLV_E2E_SEPARATE_WEB_PROCESSES=1: each window in a web process of its own, to measure against the shared one.
  char const* separate = std::getenv("TOLV_E2E_SEPARATE_WEB_PROCESSES");
  if (separate && std::string_view(separate) == "1") shell.set_share_web_process(false);
  // readable_cb reads until there is nothing left; on a blocking descriptor that last read would
  // stop the whole main loop.
  g_unix_set_fd_nonblocking(in_fd_, TRUE, nullptr);
  // The watch keeps a plain pointer to the driver until the input ends, so the driver has to
  // outlive the main loop.
  g_unix_fd_add(in_fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), readable_cb, this);
}

void Driver::page_starting(GtkShell&, std::string const& label, WebKitUserContentManager* content) {
  if (!init_script_.empty()) {
    // Injected at document start, so it runs before the page's own scripts and can prepare globals
    // for them. It goes into the top frame only, and the two null lists put no limit on addresses.
    WebKitUserScript* script = webkit_user_script_new(init_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference.
    webkit_user_script_unref(script);
  }
  // The page's own lines: webkit.messageHandlers.e2e.postMessage(text).
  webkit_user_content_manager_register_script_message_handler(content, "e2e");
  // The signal carries the manager but not the window, so a copy of the label travels on the
  // manager and is freed with it.
  g_object_set_data_full(G_OBJECT(content), "e2e-label", g_strdup(label.c_str()), g_free);
  g_signal_connect(content, "script-message-received::e2e",
                   G_CALLBACK(+[](WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self) {
                     char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                     auto const* l = static_cast<char const*>(g_object_get_data(G_OBJECT(manager), "e2e-label"));
                     static_cast<Driver*>(self)->send(
                         Json{{"event", "page_log"}, {"label", l ? l : ""}, {"text", text ? text : ""}});
                     g_free(text);
                   }),
                   this);
}

void Driver::page_loaded(GtkShell&, WebWindow& window) {
  char const* uri = webkit_web_view_get_uri(window.view());
  send(Json{{"event", "loaded"}, {"label", window.label()}, {"uri", uri ? uri : ""}, {"at_ms", now_ms()}});
}

void Driver::command_answered(shell::AnsweredCommand const& c) {
  Json envelope = parse_or_null(c.envelope);
  // The sequence number is raised before it is stored, so a script can pass the last one it saw as
  // "since" and get only newer entries. Times are turned from microseconds into milliseconds, as
  // in now_ms().
  Json entry{{"seq", ++command_seq_}, {"label", c.label}, {"cmd", c.command}, {"args", parse_or_null(c.args_json)},
             {"ok", envelope.value("ok", false)}, {"started_ms", c.started_us / 1000.0},
             {"answered_ms", c.answered_us / 1000.0}};
  // An entry has either "value" or "error", depending on "ok".
  if (entry["ok"].get<bool>()) {
    entry["value"] = envelope.value("value", Json());
  } else {
    entry["error"] = envelope.value("error", Json());
  }
  command_log_.push_back(std::move(entry));
  while (command_log_.size() > kCommandLogLimit) command_log_.pop_front();
}

void Driver::refused(GtkShell&, WebWindow& window, std::string_view what, std::string_view uri) {
  send(Json{{"event", "refused"}, {"label", window.label()}, {"what", std::string(what)}, {"uri", std::string(uri)},
            {"at_ms", now_ms()}});
}

void Driver::send(Json const& message) {
  // Line breaks inside strings are escaped by the dump, so the one added here is the only one and
  // marks the end of the message. Bytes that are not UTF-8 become replacement characters instead
  // of raising an exception.
  std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  size_t written = 0;
  while (written < line.size()) {
    // A write may take only part of the line: if 60 of 100 bytes went out, the next one starts at
    // byte 60 with 40 left.
    ssize_t n = ::write(out_fd_, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the test script has gone; its end of the pipe closes the program (readable_cb)
    written += static_cast<size_t>(n);
  }
}

gboolean Driver::readable_cb(gint fd, GIOCondition condition, gpointer data) {
  auto* self = static_cast<Driver*>(data);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // A read can end in the middle of a line or even of a character, so bytes are collected here
      // and cut only at line breaks.
      self->pending_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The pipe is empty for now; the complete lines collected so far are handled below.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of input: the test script is done or gone, and so is the program.
    g_application_quit(G_APPLICATION(self->shell_->application()));
    return G_SOURCE_REMOVE;
  }
  // Each complete line is handled in turn and the rest waits for the next read. "A", "B" and "C"
  // with breaks after the first two give two calls, and "C" stays in pending_.
  size_t start = 0;
  for (size_t nl; (nl = self->pending_.find('\n', start)) != std::string::npos; start = nl + 1)
    self->on_line(self->pending_.substr(start, nl - start));
  self->pending_.erase(0, start);
  (void)condition;
  return G_SOURCE_CONTINUE;
}

void Driver::on_line(std::string const& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  Json request = Json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return send(Json{{"id", nullptr}, {"ok", false}, {"error", "a request is one JSON object a line"}});
  // Any JSON value will do as an id, and a missing one becomes null; it is only sent back.
  Json id = request.value("id", Json());
  // The id is copied into the callback because the answer may come long after this line is gone.
  // Answers can overtake each other, so the id is what ties one to its request.
  handle(request, [this, id](Answer answer) {
    Json reply{{"id", id}, {"ok", answer.ok}};
    reply[answer.ok ? "value" : "error"] = std::move(answer.value);
    send(reply);
  });
}

void Driver::handle(Json const& request, Done done) {
  try {
    // A request without "op" throws here, and the catch at the end answers it as a bad request
    // with the library's text.
    std::string op = request.at("op").get<std::string>();
    if (op == "ping") return done(Answer{true, Json{{"now_ms", now_ms()}}});
    if (op == "windows") {
      Json list = Json::array();
      for (auto const& label : shell_->labels())
        if (auto w = shell_->find(label)) list.push_back(describe_window(*w));
      return done(Answer{true, list});
    }
    if (op == "wait_window") {
      std::string label = label_of(request);
      GtkShell* shell = shell_;
      return poll(
          [shell, label]() -> std::optional<Answer> {
            // Looked up anew on each tick, since the window may not exist when the wait begins or
            // may be replaced by one of the same label. It counts only once its page has loaded.
            auto w = shell->find(label);
            if (w && w->page_loaded()) return Answer{true, describe_window(*w)};
            return std::nullopt;
          },
          request.value("timeout_ms", 20000), "window " + label, std::move(done));
    }
    if (op == "open") return done(open_window(*shell_, request));
    if (op == "emit") {
      // The shell takes the payload as JSON text, so it is written out again; a request without
      // one sends "null".
      std::string payload = request.value("payload", Json()).dump();
      std::string event = request.at("event").get<std::string>();
      // With a label one window gets the event, without it all of them do.
      if (request.contains("label")) {
        shell_->emit_to(request.at("label").get<std::string>(), event, payload);
      } else {
        shell_->emit_all(event, payload);
      }
      return done(Answer{true, Json()});
    }
    if (op == "command_log") {
      // Strictly greater than "since": 7 answers the entries from 8 up, and the default 0 those
      // from 1 up.
      int64_t since = request.value("since", int64_t{0});
      Json list = Json::array();
      for (auto const& e : command_log_)
        if (e["seq"].get<int64_t>() > since) list.push_back(e);
      return done(Answer{true, list});
    }
    if (op == "dialogs") {
      Json list = Json::array();
      for (auto* d : open_dialogs()) list.push_back(describe_dialog(d));
      return done(Answer{true, list});
    }
    if (op == "answer_dialog") return done(answer_dialog(request));
    if (op == "dialog_key") {  // real keys pressed in the first open dialog: what Enter or Escape answers there
      auto dialogs = open_dialogs();
      if (dialogs.empty()) return done(Answer::error("no dialog is open"));
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(dialogs.front()));
      if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return done(Answer::error("real input needs an X11 window"));
      gtk_window_present(GTK_WINDOW(dialogs.front()));
      // Built here and not by focus_args(), which wants a WebWindow. The keys go to xdotool as
      // given, without bind_missing_keys(), so they should be ones the keymap has.
      std::vector<std::string> args{"windowfocus", "--sync", std::to_string(gdk_x11_window_get_xid(gdk)), "key",
                                    "--delay", std::to_string(request.value("delay_ms", 20))};
      Json keys = request.at("keys");
      if (keys.is_string()) keys = Json::array({keys});
      for (auto const& k : keys) args.push_back(k.get<std::string>());
      return run_xdotool(args, std::move(done));
    }
    if (op == "approve_save") {  // what a save dialog's pick does for the window {label}: {path} may be saved once
      if (!access_) return done(Answer::error("no path approvals"));
      access_->approve_save_path(label_of(request), request.at("path").get<std::string>());
      return done(Answer{true, Json()});
    }
    if (op == "quit") {
      // The answer is written before the program is told to quit, and the idle lets the handling
      // of this request return first.
      done(Answer{true, Json()});
      g_idle_add(+[](gpointer app) -> gboolean {
        g_application_quit(G_APPLICATION(app));
        return G_SOURCE_REMOVE;
      }, shell_->application());
      return;
    }
    // The rest act on one window.
    auto window = shell_->find(label_of(request));
    // The shared pointer keeps the WebWindow object alive through this call, even when the op
    // itself leads to the window's destruction.
    if (!window) return done(Answer::error("no window " + label_of(request)));
    if (op == "close") {
      // This only asks; the page's close listener decides. The answer says that the request was
      // made and not that the window is gone.
      window->request_close();
      return done(Answer{true, Json()});
    }
    if (op == "eval")
      return evaluate(*window, request.at("body").get<std::string>(), request.value("args", Json::object()),
                      request.value("timeout_ms", 30000), std::move(done));
    if (op == "key" || op == "type" || op == "click" || op == "move" || op == "drag" || op == "press" ||
        op == "release")
      return send_input(*window, op, request, std::move(done));
    if (op == "drop") {  // files dropped from outside at a point of the page, as a file manager would
      // The point is in logical pixels of the view, (10, 10) when the request gives none. The call
      // goes straight to the window, without a real drag through X.
      window->drop_files(request.at("paths").get<std::vector<std::string>>(), request.value("x", 10.0),
                         request.value("y", 10.0));
      return done(Answer{true, Json()});
    }
    if (op == "snapshot") {
      auto region = request.value("full", false) ? WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT : WEBKIT_SNAPSHOT_REGION_VISIBLE;
      // snapshot_cb takes over the SnapshotCall and gives the answer.
      webkit_web_view_get_snapshot(window->view(), region, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, snapshot_cb,
                                   new SnapshotCall{std::move(done), request.at("path").get<std::string>()});
      return;
    }
    done(Answer::error("unknown op " + op));
  } catch (std::exception const& e) {
    done(Answer::error(std::string("bad request: ") + e.what()));
  }
}

}  // namespace tolv::e2e
