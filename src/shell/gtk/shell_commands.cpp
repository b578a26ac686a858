// The shell's own commands that pages may call (see permissions.hpp for the granted set).
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "shell/gtk/gtk_shell.hpp"
#include "support/text.hpp"

namespace tolv::shell {

namespace {

// Labels must be valid UTF-8, since dump() throws on anything else.
std::string labels_json(std::vector<std::string> const& labels) {
  nlohmann::json list = nlohmann::json::array();
  for (auto const& l : labels) list.push_back(l);
  return list.dump();
}

// Shared by the dialog's two signal handlers: show_message_box creates it, "response" may use it,
// and "destroy" frees it.
struct PendingMessage {
  MessageBoxSpec spec;
  EnvelopeReply reply;
  // A button press reaches answer_message twice, through "response" and then through the "destroy"
  // it causes; this keeps the second call from replying again.
  bool answered = false;
};

void answer_message(PendingMessage& pending, gint response) {
  if (pending.answered) return;
  pending.answered = true;
  // Button responses are indices into the list and GTK's own are negative. With two buttons, 1
  // gives the second one, while GTK_RESPONSE_DELETE_EVENT (-4) gives the one at cancel_index,
  // which must therefore be a valid index.
  size_t index = response >= 0 && static_cast<size_t>(response) < pending.spec.buttons.size()
                     ? static_cast<size_t>(response)
                     : pending.spec.cancel_index;
  pending.reply(reply_ok(text::json_quote(pending.spec.buttons[index])));
}

// Keeps the address for the error text, and the reply, until the launch has finished.
struct OpenUrlData {
  std::string url;
  EnvelopeReply reply;
};

void url_opened_cb(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back ownership of what opener_open_url allocated, so both ways out free it.
  std::unique_ptr<OpenUrlData> open(static_cast<OpenUrlData*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) return open->reply(reply_ok("null"));
  std::string text = "failed to open url " + open->url + ": " + (error ? error->message : "unknown error");
  if (error) g_error_free(error);
  open->reply(reply_error(text));
}

}  // namespace

// Returns while the dialog is still open; the reply is called later from the main loop, with the
// label of the chosen button as a JSON string.
void GtkShell::show_message_box(WebWindow& caller, MessageBoxSpec spec, EnvelopeReply reply) {
  GtkMessageType type = spec.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                        : spec.kind == MessageKind::error ? GTK_MESSAGE_ERROR
                                                          : GTK_MESSAGE_INFO;
  // Texts are shown as they are: "%s", no markup, no mnemonics.
  GtkWidget* dialog = gtk_message_dialog_new(caller.is_gone() ? nullptr : caller.window(),
                                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", spec.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title ? spec.title->c_str() : "Tolv");
  // The index doubles as the response id, which is what answer_message looks up.
  for (size_t i = 0; i < spec.buttons.size(); ++i) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), spec.buttons[i].c_str(), static_cast<gint>(i));
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  }
  // Enter picks the cancel button unless the focus is on another one.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(spec.cancel_index));
  // Both arguments are moved away here, so everything that reads `spec` has to come before.
  auto* pending = new PendingMessage{std::move(spec), std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                     answer_message(*static_cast<PendingMessage*>(p), response);
                     // This runs the "destroy" handler below, which deletes the pending message:
                     // `p` must not be used afterwards.
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  // Closed with its parent, or any other way without a button: the cancel answer.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     auto* pending = static_cast<PendingMessage*>(p);
                     answer_message(*pending, GTK_RESPONSE_DELETE_EVENT);
                     delete pending;
                   }),
                   pending);
  gtk_widget_show_all(dialog);
}

// Nobody waits for the answer, so the reply does nothing. With an unknown label or a window
// already gone, the message is dropped.
void GtkShell::show_warning(std::string_view label, std::string message) {
  auto window = find(label);
  if (!window || window->is_gone()) return;
  MessageBoxSpec spec;
  spec.kind = MessageKind::warning;
  spec.message = std::move(message);
  spec.buttons = {"OK"};
  show_message_box(*window, std::move(spec), [](std::string) {});
}

void GtkShell::run_shell_command(WebWindow& caller, ShellCommand command, BridgeRequest const& request,
                                 EnvelopeReply reply) {
  std::string_view name = request.command;
  std::string_view args = request.args_json;
  // Both helpers hold `reply` by reference, so they may not be called once a case has moved it
  // away, nor outlive this call.
  auto fail = [&](std::string const& text) { reply(reply_error(text)); };
  auto done = [&] { reply(reply_ok("null")); };
  switch (command) {
    case ShellCommand::event_listen:
    case ShellCommand::event_unlisten:
      // Listeners live in the page; the host delivers every event to its window.
      return done();
    case ShellCommand::event_emit: {
      auto emit = parse_emit_args(name, args, false);
      if (!emit) return fail(emit.error());
      done();
      return emit_all(emit->event, emit->payload_json);
    }
    case ShellCommand::event_emit_to: {
      auto emit = parse_emit_args(name, args, true);
      if (!emit) return fail(emit.error());
      done();
      return emit_to(*emit->target, emit->event, emit->payload_json);
    }
    case ShellCommand::window_set_title: {
      auto title = parse_title_args(name, args);
      if (!title) return fail(title.error());
      gtk_window_set_title(caller.window(), title->c_str());
      return done();
    }
    case ShellCommand::window_set_theme: {
      // Two levels: the outer one is a parse failure, the inner one tells whether a theme was
      // named. "dark" gives TRUE, another name FALSE, and no name goes back to
      // initial_prefer_dark_.
      auto theme = parse_theme_args(name, args);
      if (!theme) return fail(theme.error());
      // GTK 3 has no per-window theme: the preference is the application's.
      gboolean dark = *theme ? **theme == "dark" : initial_prefer_dark_;
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
      return done();
    }
    case ShellCommand::window_set_background_color: {
      auto color = parse_color_args(name, args);
      if (!color) return fail(color.error());
      caller.set_background(*color);
      // The settings window's colour stays its own and does not become the document background.
      if (caller.label() != kSettingsLabel) document_background_ = *color;
      return done();
    }
    case ShellCommand::window_close: {
      auto label = parse_label_args(name, args);
      if (!label) return fail(label.error());
      // Without a label the caller itself is meant, so a missing target implies that a label was
      // given and can be named in the error.
      auto target = *label ? find(**label) : caller.shared_from_this();
      if (!target) return fail("window `" + **label + "` not found");
      done();
      return target->request_close();
    }
    case ShellCommand::window_destroy: {
      done();
      // After the answer has left: the view goes with the window.
      std::weak_ptr<WebWindow> weak = caller.weak_from_this();
      // The C callback takes a single pointer, hence the heap copy. Being weak, it does not keep
      // the window alive, and the callback does nothing if the window went first.
      auto* keep = new std::weak_ptr<WebWindow>(weak);
      g_idle_add(
          [](gpointer p) -> gboolean {
            std::unique_ptr<std::weak_ptr<WebWindow>> w(static_cast<std::weak_ptr<WebWindow>*>(p));
            if (auto window = w->lock()) window->destroy();
            return G_SOURCE_REMOVE;
          },
          keep);
      return;
    }
    case ShellCommand::window_start_dragging:
      // Does nothing if the window has seen no button press yet, but the answer is still a
      // success.
      caller.begin_move_drag();
      return done();
    case ShellCommand::window_get_all_windows:
      return reply(reply_ok(labels_json(labels())));
    case ShellCommand::window_scale_factor:
      return reply(reply_ok(std::to_string(caller.scale_factor())));
    case ShellCommand::window_set_focus:
      gtk_window_present(caller.window());
      return done();
    case ShellCommand::window_set_position: {
      auto position = parse_position_args(name, args);
      if (!position) return fail(position.error());
      // GTK 3 places windows in logical pixels: a physical x of 300 at scale 2 becomes 150.
      double scale = position->physical ? caller.scale_factor() : 1;
      gtk_window_move(caller.window(), static_cast<int>(std::lround(clamp_coordinate(position->x / scale))),
                      static_cast<int>(std::lround(clamp_coordinate(position->y / scale))));
      return done();
    }
    case ShellCommand::window_set_size: {
      auto size = parse_size_args(name, args);
      if (!size) return fail(size.error());
      double scale = size->physical ? caller.scale_factor() : 1;
      // Converted before limiting, because the limits below are in logical pixels too: 1600x1200
      // physical at scale 2 is 800x600.
      Size wanted{size->x / scale, size->y / scale};
      // No bigger than the screen: larger sizes are no use, and past the toolkit's range they are refused noisily.
      if (auto area = window_work_area(caller)) wanted = clamp_to_work_area(wanted, *area);
      else wanted = {std::clamp(wanted.width, 1.0, 32767.0), std::clamp(wanted.height, 1.0, 32767.0)};
      gtk_window_resize(caller.window(), static_cast<int>(std::lround(wanted.width)),
                        static_cast<int>(std::lround(wanted.height)));
      return done();
    }
    case ShellCommand::window_set_size_constraints: {
      auto c = parse_size_constraints_args(name, args);
      if (!c) return fail(c.error());
      GdkGeometry geometry{};
      int hints = 0;
      // Minimums no bigger than the work area, maximums within the toolkit's range.
      Size most{32767, 32767};
      if (auto area = window_work_area(caller)) most = clamp_to_work_area(most, *area);
      // Comparing the pointer tells which axis `v` is. If most.width is 1920, a minimum width of
      // 2500 becomes 1920 and -5 becomes 0; an unset value stays unset.
      for (auto* v : {&c->min_width, &c->min_height})
        if (*v) **v = std::clamp(**v, 0.0, v == &c->min_width ? most.width : most.height);
      // The lower bound is 1, so a maximum of 0 cannot ask for a window without any extent.
      for (auto* v : {&c->max_width, &c->max_height})
        if (*v) **v = std::clamp(**v, 1.0, 32767.0);
      // One hint covers both axes, so the axis left out gets a neutral 0: a minimum width of 400
      // alone gives 400x0.
      if (c->min_width || c->min_height) {
        hints |= GDK_HINT_MIN_SIZE;
        geometry.min_width = static_cast<int>(std::lround(c->min_width.value_or(0)));
        geometry.min_height = static_cast<int>(std::lround(c->min_height.value_or(0)));
      }
      // Here the neutral value is G_MAXSHORT (32767), the same upper limit as above.
      if (c->max_width || c->max_height) {
        hints |= GDK_HINT_MAX_SIZE;
        geometry.max_width = static_cast<int>(std::lround(c->max_width.value_or(G_MAXSHORT)));
        geometry.max_height = static_cast<int>(std::lround(c->max_height.value_or(G_MAXSHORT)));
      }
      // Replaces the window's earlier hints as a whole: a call without constraints also clears the
      // minimum size set when the window was made.
      gtk_window_set_geometry_hints(caller.window(), nullptr, &geometry, GdkWindowHints(hints));
      return done();
    }
    case ShellCommand::window_set_title_bar_style:
      // The title bar is the window manager's here.
      return done();
    case ShellCommand::dialog_message: {
      auto spec = parse_message_args(name, args);
      if (!spec) return fail(spec.error());
      // Answered when the dialog closes, not here.
      return show_message_box(caller, std::move(*spec), std::move(reply));
    }
    case ShellCommand::opener_open_url: {
      auto url = parse_open_url_args(name, args);
      if (!url) return fail(url.error());
      // Checked before the launch, so a refused address never reaches the desktop's handler.
      if (!opener_url_allowed(*url)) return fail(opener_refusal_text(*url));
      // From here the reply belongs to url_opened_cb, and the address is copied because `url` ends
      // with this case.
      auto* data = new OpenUrlData{*url, std::move(reply)};
      g_app_info_launch_default_for_uri_async(url->c_str(), nullptr, nullptr, url_opened_cb, data);
      return;
    }
  }
  // Reached when no case above has returned, so such a command is still answered, with a refusal.
  fail(acl_refusal_text(name));
}

}  // namespace tolv::shell
