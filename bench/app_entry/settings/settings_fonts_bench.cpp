// list_system_fonts_ms: the command list_system_fonts on this machine, cold (the first call in the process: fontconfig
// loads its configuration and caches), from invoke to answer; list_system_fonts_warm_ms: later calls (median).
// settings_save_vs_atomic_write_ratio: save_settings through the dispatcher divided by the atomic replace of the same
// bytes at the same place (the median of paired runs): the worse of the default record and the longest one the window
// writes; the default record's beside it, and a stress case with 64 KiB of font names, where the JSON work shows.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app_entry/built_bodies.hpp"
#include "app_entry/dispatcher.hpp"
#include "app_entry/settings_store.hpp"
#include "figures.hpp"
#include "null_shell.hpp"
#include "records/record_json.hpp"
#include "support/atomic_file.hpp"
#include "support/tasks.hpp"

namespace {

using namespace tolv;
using namespace tolv::app_entry;
using bench::NoWindows;

struct CountedEvents final : EventEmitter {
  size_t bytes = 0;
  void emit_to(std::string_view, std::string_view, std::string_view payload) override { bytes += payload.size(); }
  void emit_all(std::string_view, std::string_view payload) override { bytes += payload.size(); }
};

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tolv-bench-settings-XXXXXX";
  std::string data = ::mkdtemp(pattern);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);

  NoWindows windows;
  CountedEvents events;
  ManualMainThreadQueue queue;
  BuiltCommandBodies bodies;
  AppState state({}, nullptr, nullptr);
  TaskRuntime runtime;
  Dispatcher dispatcher(state, windows, events, queue, bodies, runners_for(runtime));

  auto invoke_and_wait = [&](std::string const& command, std::string const& args) {
    bool done = false;
    bool ok = false;
    dispatcher.invoke({"settings", command, args}, [&](InvocationReply r) {
      ok = r.ok;
      done = true;
    });
    while (!done) queue.run_pending_for(std::chrono::milliseconds(1));
    if (!ok) std::fprintf(stderr, "%s failed\n", command.c_str());
  };

  auto start = std::chrono::steady_clock::now();
  invoke_and_wait("list_system_fonts", "{}");
  double cold = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  tolv::bench::print_figure("list_system_fonts_ms", cold * 1e3);
  double warm = tolv::bench::median_seconds([&] { invoke_and_wait("list_system_fonts", "{}"); }, 10);
  tolv::bench::print_figure("list_system_fonts_warm_ms", warm * 1e3);

  // The default record, one as long as the settings window makes it, and a stress case of 64 KiB of font names.
  records::AppSettings plain, longest, large;
  longest.language = "system";
  longest.body_font = "font:Noto Sans CJK KR DemiLight Condensed Italic";
  longest.code_font = "font:JetBrains Mono NL ExtraBold Italic Nerd Font";
  longest.line_height = "relaxed";
  longest.print_orientation = "landscape";
  large.body_font = "font:" + std::string(32 * 1024, 'b');
  large.code_font = "font:" + std::string(32 * 1024, 'c');
  double ratios[3] = {};
  int index = 0;
  for (auto const* record : {&plain, &longest, &large}) {
    std::string args = R"({"settings":)" + records::write_json(*record) + "}";
    std::string bytes = records::serialize_app_settings_pretty(*record);
    std::string path = *settings_path();
    // In pairs, taking turns at going first, so both see the same disk and cache state; the disk is shared and its
    // flushes vary, so the figure is the median of the pairs' ratios.
    std::vector<double> pair_ratios;
    auto seconds = [](auto&& fn) {
      auto t0 = std::chrono::steady_clock::now();
      fn();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    auto save = [&] { invoke_and_wait("save_settings", args); };
    auto atomic = [&] { (void)write_file_atomic(path, bytes); };
    for (int i = 0; i < 101; ++i) {
      double s = 0, a = 0;
      if (i % 2 == 0) {
        s = seconds(save);
        a = seconds(atomic);
      } else {
        a = seconds(atomic);
        s = seconds(save);
      }
      pair_ratios.push_back(s / a);
    }
    ratios[index++] = median(pair_ratios);
  }
  tolv::bench::print_figure("settings_save_vs_atomic_write_ratio", std::max(ratios[0], ratios[1]));
  tolv::bench::print_figure("settings_save_vs_atomic_write_ratio_default", ratios[0]);
  tolv::bench::print_figure("settings_save_vs_atomic_write_ratio_64k_fonts", ratios[2]);
  tolv::bench::keep(events.bytes);

  runtime.shutdown();
  std::filesystem::remove_all(data);
  return 0;
}
