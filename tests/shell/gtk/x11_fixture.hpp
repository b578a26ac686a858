#pragma once
// Helpers for tests on a real X server: turning the main loop while a thread works, and xclip as another program.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tolv::testing {

// Runs `work` on a thread of its own while this (the main) thread turns the GLib main loop.
template <class F>
auto off_main(F work) -> decltype(work()) {
  std::optional<decltype(work())> result;
  std::atomic<bool> done{false};
  std::thread thread([&] {
    result = work();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  thread.join();
  return std::move(*result);
}

// Turns the main loop until `ready`; answers `ready()`. The bound only stops a hung run.
template <class P>
bool spin_until(P ready, double seconds = 60) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready() && std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ready();
}

// A command's standard output (stderr dropped).
inline std::string command_output(std::string const& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// What another program reads from the clipboard as `target`, while we serve it.
inline std::string xclip_read(std::string const& target) {
  return off_main([&] { return command_output("timeout 60 xclip -o -selection clipboard -t '" + target + "'"); });
}

// xclip owning the clipboard with `bytes` as `target`, until the object goes away (ended by its pid).
class XclipOwner {
 public:
  XclipOwner(std::string const& target, std::string const& bytes) {
    char name[] = "/tmp/tolv-clip-XXXXXX";
    int fd = mkstemp(name);
    file_ = name;
    if (fd >= 0) {
      for (size_t at = 0; at < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += size_t(n);
      }
      close(fd);
    }
    std::vector<std::string> args{"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file_};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "xclip", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Owned once another program sees the target offered; meanwhile we may still own it and must answer.
    // The bound only stops a hung run.
    ready_ = pid_ > 0 && off_main([&] {
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < give_up) {
        if (command_output("timeout 60 xclip -o -selection clipboard -t TARGETS").find(target) != std::string::npos)
          return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    });
  }
  ~XclipOwner() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    unlink(file_.c_str());
  }
  bool ready() const { return ready_; }
  XclipOwner(XclipOwner const&) = delete;
  XclipOwner& operator=(XclipOwner const&) = delete;

 private:
  pid_t pid_ = -1;
  std::string file_;
  bool ready_ = false;
};

}  // namespace tolv::testing
