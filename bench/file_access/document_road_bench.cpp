// open_document_cmd_vs_read_ratio: open_document through the bridge's parse, the dispatcher, the approval check
// and the answer's JSON, divided by the document store's read of the same 1 MiB file, same run. The render memo
// is emptied before every run on both sides, as a window opening a document meets it.
// render_markdown_main_thread_block_ms: the longest stretch the main thread is busy while a 1 MiB render_markdown
// runs: the bridge's parse of the message with the dispatch, then the answer's envelope on its way back.
// Each over three kinds of document (prose, prose with code, tables); the typical figure is the median kind, then
// the worst. The bridge's own parse and envelope are most of the main thread's share (see the note).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app_entry/built_bodies.hpp"
#include "app_entry/dispatcher.hpp"
#include "documents/document_store.hpp"
#include "figures.hpp"
#include "null_shell.hpp"
#include "file_access/path_approvals.hpp"
#include "records/json.hpp"
#include "shell/bridge_protocol.hpp"
#include "support/tasks.hpp"

namespace {

using namespace tolv;
using namespace tolv::app_entry;
using bench::NoWindows;
using bench::NoEvents;
using Clock = std::chrono::steady_clock;

constexpr size_t kSize = 1 << 20;

std::string prose() {
  std::string t;
  for (int s = 1; t.size() < kSize; ++s) {
    t += "## Section " + std::to_string(s) + "\n\n";
    for (int p = 0; p < 3; ++p)
      t += "Some *plain* prose with a [link](https://example.com/" + std::to_string(s) +
           ") and `code`, long enough to wrap across a reading window, **bold** at the end.\n\n";
    t += "- first item\n- second item with _emphasis_\n  - nested\n\n> a quote\n\n";
  }
  return t;
}

// Prose with a highlighted listing in every section, about a fifth of the text.
std::string code() {
  std::string t;
  for (int s = 1; t.size() < kSize; ++s) {
    t += "### Listing " + std::to_string(s) + "\n\n";
    for (int p = 0; p < 4; ++p)
      t += "The listing below computes a value; read it slowly, with the notes that follow it in this section.\n\n";
    t += "```cpp\nint value = compute(\"text\", " + std::to_string(s) + "); // note\n```\n\n";
  }
  return t;
}

std::string tables() {
  std::string t;
  for (int s = 1; t.size() < kSize; ++s) {
    t += "Table " + std::to_string(s) + "\n\n| name | value | note |\n|:--|--:|:-:|\n";
    for (int r = 0; r < 10; ++r)
      t += "| row " + std::to_string(r) + " | " + std::to_string(s * r) + " | *x* `y` |\n";
    t += "\n";
  }
  return t;
}

void forget_last_render() { documents::snapshot_from_source("forget", std::nullopt); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Road {
  NoWindows windows;
  NoEvents events;
  ManualMainThreadQueue queue;
  BuiltCommandBodies bodies;
  std::shared_ptr<NativeAccess> access = file_access::new_native_access({});
  AppState state{{}, nullptr, access};
  TaskRuntime runtime{4};
  Dispatcher dispatcher{state, windows, events, queue, bodies, runners_for(runtime)};
};

// The bridge's part on the main thread: the page's message parsed, then the command dispatched.
void send(Road& road, std::string const& message, ReplyCallback reply) {
  auto request = shell::parse_bridge_message(message);
  if (!request) std::abort();
  road.dispatcher.invoke({"w1", request->command, request->args_json}, std::move(reply));
}

std::string message(std::string_view command, std::string const& args_json) {
  return "{\"cmd\":" + records::write_json(std::string(command)) + ",\"args\":" + args_json + "}";
}

}  // namespace

int main() {
  std::string dir = (std::filesystem::temp_directory_path() / "tolv-bench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return 1;
  Road road;
  std::vector<double> ratios, blocks;
  for (auto const& [kind, text] : std::vector<std::pair<std::string, std::string>>{
           {"prose", prose()}, {"code", code()}, {"tables", tables()}}) {
    std::string path = dir + "/" + kind + ".md";
    std::ofstream(path, std::ios::binary) << text;
    std::string open_message = message("open_document", "{\"path\":" + records::write_json(path) + "}");

    std::vector<double> reads, commands;
    for (int rep = 0; rep < 3; ++rep) {
      forget_last_render();
      auto start = Clock::now();
      auto snapshot = documents::read_document_file(path);
      reads.push_back(ms_since(start));
      bench::keep(snapshot->html.size());

      road.access->approve_open_path(path);
      forget_last_render();
      size_t answered = 0;
      start = Clock::now();
      send(road, open_message, [&](InvocationReply r) { answered = shell::reply_ok(r.json).size(); });
      commands.push_back(ms_since(start));
      if (answered == 0) std::abort();
    }
    ratios.push_back(median(commands) / median(reads));

    // The window has its document open; it now sends its edited text.
    std::string render_message =
        message("render_markdown", "{\"source\":" + records::write_json(text + "\nedited\n") +
                                       ",\"path\":" + records::write_json(path) + "}");
    double longest = 0;
    for (int rep = 0; rep < 3; ++rep) {
      forget_last_render();
      bool done = false;
      auto start = Clock::now();
      send(road, render_message, [&](InvocationReply r) {
        std::string envelope = shell::reply_ok(r.json);  // what goes back to the page
        bench::keep(envelope.size());
        done = r.ok;
      });
      longest = std::max(longest, ms_since(start));
      while (!done) {
        while (road.queue.pending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        start = Clock::now();
        road.queue.run_pending();
        longest = std::max(longest, ms_since(start));
      }
    }
    blocks.push_back(longest);
  }
  auto typical = [](std::vector<double> v) { return median(v); };
  bench::print_figure("open_document_cmd_vs_read_ratio", typical(ratios));
  bench::print_figure("open_document_cmd_vs_read_ratio_worst", *std::max_element(ratios.begin(), ratios.end()));
  bench::print_figure("render_markdown_main_thread_block_ms", typical(blocks));
  bench::print_figure("render_markdown_main_thread_block_ms_worst", *std::max_element(blocks.begin(), blocks.end()));
  road.runtime.shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
