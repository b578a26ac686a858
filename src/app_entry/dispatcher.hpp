#pragma once
// The command dispatcher: matches a command name against the table, reads the row's inputs in order, runs the
// body and answers exactly once on the main thread.
#include <functional>
#include <string>
#include <string_view>

#include "command_seams/app_state.hpp"
#include "app_entry/command_args.hpp"
#include "app_entry/command_invoker.hpp"
#include "app_entry/command_table.hpp"
#include "command_seams/services.hpp"
#include "command_seams/shell_interfaces.hpp"
#include "support/main_thread.hpp"
#include "support/tasks.hpp"

namespace tolv::app_entry {

// Where tasks run. `worker` takes the asynchronous commands, `blocking` the network waits of two synchronous
// ones. Each gets a job it must run once; nothing waits for it.
struct TaskRunners {
  std::function<void(std::function<void()>)> worker;
  std::function<void(std::function<void()>)> blocking;
};

// The runtime's worker pool and blocking pool as TaskRunners.
inline TaskRunners runners_for(TaskRuntime& runtime) {
  return {[&runtime](std::function<void()> job) { runtime.spawn(std::move(job)); },
          [&runtime](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); }};
}

class Dispatcher final : public CommandInvoker {
 public:
  // Every reference must outlive the dispatcher and every task it started (they live for the whole run).
  Dispatcher(AppState& state, WindowShell& windows, EventEmitter& events, MainThreadQueue& main_thread,
             CommandBodies& bodies, TaskRunners runners);

  // Answers an unknown name with "Command <name> not found".
  void invoke(Invocation invocation, ReplyCallback reply) override;

  // False for a name outside the table: then nothing was answered and `reply` is left untouched.
  bool invoke_handler(Invocation& invocation, ReplyCallback& reply);

  // Reads the row's inputs and runs its body on the calling thread; the answer is returned, not sent.
  InvocationReply run(CommandRow const& row, std::string_view window, CommandArgs const& args);

 private:
  AppState& state_;
  WindowShell& windows_;
  EventEmitter& events_;
  MainThreadQueue& main_thread_;
  CommandBodies& bodies_;
  TaskRunners runners_;
};

}  // namespace tolv::app_entry
