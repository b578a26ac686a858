#include "update_service/restart_request.hpp"

#include <atomic>
#include <chrono>
#include <unistd.h>

#include "update_service/install_tree.hpp"

namespace tolv::update_service {

namespace {
std::function<void()>& close_all_handler() {
  static std::function<void()> handler;
  return handler;
}
std::atomic<bool> pending{false};
std::atomic<int64_t> requested_at{0};
// Windows that close later than this after the request (a refused close, the user quitting much later) do not
// restart the program; the new version then starts with the next launch.
constexpr std::chrono::minutes kRestartWindow{2};
int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void set_close_all_windows_handler(std::function<void()> handler) { close_all_handler() = std::move(handler); }

void request_restart_on_main_thread() {
  requested_at.store(now_seconds());
  pending.store(true);
  if (close_all_handler()) close_all_handler()();
}

void cancel_restart() { pending.store(false); }
bool restart_pending() { return pending.load(); }

void exec_pending_restart(std::vector<std::string> const& argv, std::vector<std::string> const& environment) {
  if (!pending.exchange(false)) return;
  if (now_seconds() - requested_at.load() > std::chrono::seconds(kRestartWindow).count()) return;
  auto root = find_install_root("/proc/self/exe");
  if (!root) return;
  std::string program = current_executable(*root).string();
  std::vector<char*> args, env;
  args.push_back(program.data());
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);
  for (auto const& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  ::execve(program.c_str(), args.data(), env.data());
}

}  // namespace tolv::update_service
