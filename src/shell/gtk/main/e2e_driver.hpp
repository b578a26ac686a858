#pragma once
// The end-to-end driver of the test build: a test script controls the running program over a pair of pipes, one
// JSON object a line each way.
//   request  {"id": N, "op": NAME, ...}       reply {"id": N, "ok": true, "value": V} | {"id": N, "ok": false, "error": T}
//   events   {"event": "loaded"|"page_log", ...} at any time
// Operations: ping, windows, wait_window, open, close, eval, emit, key, type, click, move, drag, drop, dialogs,
// answer_dialog, command_log, snapshot, approve_save, quit (each described where it is handled).
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <string>

#include "shell/gtk/gtk_shell.hpp"

namespace tolv::e2e {

using Json = nlohmann::json;
// Answers a request: a value, or an error text.
struct Answer {
  bool ok = true;
  Json value;
  static Answer error(std::string text) { return Answer{false, Json(std::move(text))}; }
};
using Done = std::function<void(Answer)>;

class Driver final : public shell::ShellObserver {
 public:
  // `in_fd` carries requests, `out_fd` replies and events; `init_script` (may be empty) runs at the start of
  // every page before its own scripts.
  Driver(int in_fd, int out_fd, std::string init_script);

  void attached(shell::GtkShell& shell) override;
  void page_starting(shell::GtkShell&, std::string const& label, WebKitUserContentManager* content) override;
  void page_loaded(shell::GtkShell&, shell::WebWindow& window) override;
  void command_answered(shell::AnsweredCommand const& command) override;
  void refused(shell::GtkShell&, shell::WebWindow& window, std::string_view what, std::string_view uri) override;
  void access_ready(app_entry::NativeAccess& access) override { access_ = &access; }

  void send(Json const& message);

 private:
  static gboolean readable_cb(gint fd, GIOCondition condition, gpointer self);
  void on_line(std::string const& line);
  void handle(Json const& request, Done done);

  shell::GtkShell* shell_ = nullptr;
  app_entry::NativeAccess* access_ = nullptr;
  int in_fd_, out_fd_;
  std::string init_script_;
  std::string pending_;
  std::deque<Json> command_log_;
  int64_t command_seq_ = 0;
};

}  // namespace tolv::e2e
