// Random command names and argument texts through the whole dispatcher, over fakes: every invocation must be
// answered exactly once, with valid JSON, and a failure as one JSON string.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app_entry/built_bodies.hpp"
#include "app_entry/dispatcher.hpp"
#include "support/tasks.hpp"

namespace {

using namespace tolv;
using namespace tolv::app_entry;

struct NoWindows final : WindowShell {
  bool window_exists(std::string_view label) override { return label == "main"; }
  void unminimize(std::string_view) override {}
  void focus(std::string_view) override {}
  void set_title(std::string_view, std::string_view) override {}
  void close(std::string_view) override {}
  Expected<void, std::string> create_main_window(std::optional<std::string> const&) override { return {}; }
  void create_untitled_window() override {}
  void create_document_window(std::string_view) override {}
  void show_settings_window(std::optional<std::string> const&) override {}
  void resize_window_for_document_width(std::string_view, std::string_view) override {}
};

struct NoEvents final : EventEmitter {
  void emit_to(std::string_view, std::string_view, std::string_view) override {}
  void emit_all(std::string_view, std::string_view) override {}
};

// Allows only paths under /nonexistent, so nothing real is ever read, written or opened.
struct Access final : NativeAccess {
  void approve_open_path(std::string_view) override {}
  void approve_import_path(std::string_view) override {}
  // One plain name under a folder that does not exist: no "..", no further "/", so no write can land anywhere.
  static bool allowed(std::string_view path) {
    if (!path.starts_with("/nonexistent/")) return false;
    std::string_view name = path.substr(13);
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (char c : name)
      if (c == '/' || c == '\0') return false;
    return true;
  }
  AppResult<void> ensure_open_allowed(std::string_view path, std::string_view) override {
    if (allowed(path)) return {};
    return unexpected(AppError::outside_document_folder());
  }
  AppResult<std::string> approve_relative_link_target(std::string_view, std::string_view,
                                                      std::string_view href) override {
    std::string target = "/nonexistent/" + std::string(href);
    if (!allowed(target)) return unexpected(AppError::missing_document_path());
    return target;
  }
  void consume_open_approval(std::string_view) override {}
  AppResult<void> ensure_save_allowed(std::string_view path, std::string_view window) override {
    return ensure_open_allowed(path, window);
  }
  bool is_save_approved(std::string_view key, std::string_view) override { return allowed(key); }
  void consume_save_approval(std::string_view, std::string_view) override {}
  AppResult<void> ensure_image_approved(std::string_view path) override { return ensure_open_allowed(path, ""); }
  void consume_image_approval(std::string_view) override {}
  bool is_active_document(std::string_view, std::string_view key) override { return allowed(key); }
  void set_active_document(std::string_view, std::optional<std::string> const&) override {}
  void revoke_open_approvals(std::vector<std::string> const&) override {}
  void revoke_import_approvals(std::vector<std::string> const&) override {}
};

struct World {
  NoWindows windows;
  NoEvents events;
  ManualMainThreadQueue queue;
  BuiltCommandBodies bodies;
  AppState state{{"/nonexistent/a.md"}, nullptr, std::make_shared<Access>()};
  Dispatcher dispatcher{state, windows, events, queue, bodies,
                        {[](std::function<void()> job) { job(); }, [](std::function<void()> job) { job(); }}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static World world;
  std::string input(reinterpret_cast<char const*>(data), size);
  std::string name, args;
  // A first byte below 62 picks a table row, so most inputs reach real argument reading; otherwise the name is
  // the text up to the first line feed.
  if (!input.empty() && static_cast<uint8_t>(input[0]) < kCommandCount) {
    name = std::string(command_table()[static_cast<uint8_t>(input[0])].name);
    args = input.substr(1);
  } else {
    size_t nl = input.find('\n');
    name = input.substr(0, nl);
    args = nl == std::string::npos ? std::string() : input.substr(nl + 1);
  }
  std::string window = !args.empty() && (args.size() & 1) ? "id_doc" : "main";
  int replies = 0;
  InvocationReply got;
  world.dispatcher.invoke({window, name, args}, [&](InvocationReply r) {
    ++replies;
    got = std::move(r);
  });
  world.queue.run_pending();
  if (replies != 1) std::abort();
  if (!nlohmann::json::accept(got.json)) std::abort();
  if (!got.ok && !nlohmann::json::parse(got.json).is_string()) std::abort();
  return 0;
}
