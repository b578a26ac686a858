#pragma once
// A shell with no windows and an emitter that drops events, for benchmarks that drive the command layer alone.
#include <optional>
#include <string>
#include <string_view>

#include "command_seams/shell_interfaces.hpp"

namespace tolv::bench {

struct NoWindows final : app_entry::WindowShell {
  bool window_exists(std::string_view) override { return false; }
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

struct NoEvents final : app_entry::EventEmitter {
  void emit_to(std::string_view, std::string_view, std::string_view) override {}
  void emit_all(std::string_view, std::string_view) override {}
};

}  // namespace tolv::bench
