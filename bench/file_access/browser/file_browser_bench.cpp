// list_folder_10k_ms: one listing of a folder of 10,000 entries, as a window's refresh does it (enumeration, the
// kind of each entry, ids, the sort, the page's record). Three kinds of folder: ASCII Markdown names; a mix of
// sub-folders, other files and hidden names; names with non-ASCII letters, which take the full lower-case mapping.
// The typical figure is the median kind, then the worst kind.
// watch_event_latency_ms: from another process creating a file in a watched root (its own clock reading, taken
// right after the create) to the window's "file_browser_changed" leaving the main-thread queue; median of 20, then
// the worst.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command_seams/shell_interfaces.hpp"
#include "figures.hpp"
#include "file_access/file_browser.hpp"
#include "support/tasks.hpp"

extern char** environ;

namespace {

using namespace tolv;
using Clock = std::chrono::steady_clock;

double now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void touch(std::string const& path) { ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }

std::string make_folder(std::string const& base, std::string const& kind) {
  std::string dir = base + "/" + kind;
  std::filesystem::create_directories(dir);
  std::string hidden;
  for (int i = 0; i < 10000; ++i) {
    std::string n = std::to_string(i);
    if (kind == "ascii") {
      touch(dir + "/note " + n + ".md");
    } else if (kind == "mixed") {
      switch (i % 5) {
        case 0: std::filesystem::create_directory(dir + "/folder " + n); break;
        case 1: touch(dir + "/data " + n + ".txt"); break;
        case 2: touch(dir + "/.dot " + n + ".md"); break;
        case 3: touch(dir + "/hidden " + n + ".md"), hidden += "hidden " + n + ".md\n"; break;
        default: touch(dir + "/Note " + n + ".MD"); break;
      }
    } else {
      touch(dir + "/\xC3\x84nderung " + n + " \xCE\xA3\xCE\xB5\xCE\xBB\xCE\xAF\xCE\xB4\xCE\xB1.md");
    }
  }
  if (!hidden.empty()) {
    FILE* f = std::fopen((dir + "/.hidden").c_str(), "w");
    std::fputs(hidden.c_str(), f);
    std::fclose(f);
  }
  return dir;
}

struct Window final : app_entry::EventEmitter {
  std::vector<double> received;
  void emit_to(std::string_view, std::string_view, std::string_view) override { received.push_back(now_ms()); }
  void emit_all(std::string_view, std::string_view) override {}
};

// The child: create the file, then report its own clock reading on stdout.
int create_and_report(char const* path) {
  touch(path);
  std::printf("%.6f\n", now_ms());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--create") == 0) return create_and_report(argv[2]);
  std::string base = (std::filesystem::temp_directory_path() / "tolv-bench-XXXXXX").string();
  if (!::mkdtemp(base.data())) return 1;
  base = std::filesystem::canonical(base).string();
  ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);

  ManualMainThreadQueue queue;
  Window window;
  file_access::FileBrowser browser(
      {file_access::emit_on_main_thread(queue, [&window]() -> app_entry::EventEmitter* { return &window; }),
       [base]() -> AppResult<std::string> { return base; }});

  std::vector<double> kinds;
  for (auto const& kind : {"ascii", "mixed", "unicode"}) {
    std::string dir = make_folder(base, kind);
    auto listing = browser.set_file_browser_root("bench", dir);
    if (!listing) return 1;
    double seconds = bench::median_seconds(
        [&] { bench::keep(browser.refresh_file_browser_directory("bench", listing->id)->entries.size()); }, 15);
    kinds.push_back(seconds * 1e3);
  }
  bench::print_figure("list_folder_10k_ms", median(kinds));
  bench::print_figure("list_folder_10k_worst_ms", *std::max_element(kinds.begin(), kinds.end()));

  std::string root = base + "/watched";
  std::filesystem::create_directories(root);
  if (!browser.set_file_browser_root("bench", root)) return 1;
  std::vector<double> latencies;
  for (int i = 0; i < 20; ++i) {
    std::string path = root + "/new " + std::to_string(i) + ".md";
    int out[2];
    if (::pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char const* child_argv[] = {"/proc/self/exe", "--create", path.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, const_cast<char**>(child_argv), environ) != 0)
      return 1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    window.received.clear();
    for (auto start = Clock::now(); window.received.empty() && Clock::now() - start < std::chrono::seconds(2);)
      queue.run_pending_for(std::chrono::milliseconds(50));
    char text[64] = {};
    ssize_t got = ::read(out[0], text, sizeof text - 1);
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    if (got <= 0 || window.received.empty()) return 1;
    latencies.push_back(window.received.front() - std::strtod(text, nullptr));
  }
  bench::print_figure("watch_event_latency_ms", median(latencies));
  bench::print_figure("watch_event_latency_worst_ms", *std::max_element(latencies.begin(), latencies.end()));

  browser.release_file_browser_window("bench");
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return 0;
}
