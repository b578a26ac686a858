#pragma once
// What the command layer needs of the shell's windows and of event delivery. The GTK shell implements these two
// interfaces; the command layer's tests replace them with fakes.
//
// Threads: every method is called on the main thread only. Command tasks on worker threads reach them through the
// MainThreadQueue (support/main_thread.hpp), so the shell never has to lock anything for the command layer.
// Failures: apart from create_main_window, nothing here reports a failure. A window that cannot be built, shown,
// focused or resized is left as the shell left it, and an event that cannot be delivered is dropped.
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.hpp"

namespace tolv::app_entry {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kSettingsWindowLabel = "settings";

// Window registry and the window recipes, by label. Labels: "main", "settings", "untitled_<ns since epoch>", and a
// document window's short id of its path key with "-" turned into "_".
class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Whether a window with this label is open now.
  virtual bool window_exists(std::string_view label) = 0;
  // Leave the minimised state (a no-op when not minimised).
  virtual void unminimize(std::string_view label) = 0;
  // Take the keyboard focus / raise.
  virtual void focus(std::string_view label) = 0;
  virtual void set_title(std::string_view label, std::string_view title) = 0;
  virtual void close(std::string_view label) = 0;

  // The window "main": address "index.html", or "index.html?file=<percent-encoded path>" for a startup document.
  // The one operation that reports failure (the setup step turns it into a fatal stop); the text is the shell's.
  virtual Expected<void, std::string> create_main_window(std::optional<std::string> const& startup_path) = 0;
  // A new untitled document window ("index.html"); two within one nanosecond: the second build fails silently.
  virtual void create_untitled_window() = 0;
  // The document's own window: nothing for a path that is not Markdown or does not normalise; when the document's
  // window is open already it is only focused. Address "index.html?file=<percent-encoded normalised path>".
  virtual void create_document_window(std::string_view path) = 0;
  // The one settings window at a section ("general" for none or an unknown text). When it is open already: focus it,
  // then emit "settings_section_changed" with the section to it alone. Address
  // "index.html?view=settings&section=<section>".
  virtual void show_settings_window(std::optional<std::string> const& section) = 0;
  // The calling window's width for a reading width ("wide", "narrow", anything else normal), keeping its height.
  virtual void resize_window_for_document_width(std::string_view label, std::string_view document_width) = 0;
};

// Host-to-page events. `payload_json` is the payload as compact JSON text (a record, a list, or a JSON string).
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // To one window; an unknown label or a page that is not loaded yet loses the event.
  virtual void emit_to(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
  // To every open window, the caller's included.
  virtual void emit_all(std::string_view event, std::string_view payload_json) = 0;
};

}  // namespace tolv::app_entry
