#pragma once
// The boundary between the shell's bridge and the command layer: a command in, one JSON answer out.
#include <functional>
#include <string>

namespace tolv::app_entry {

struct Invocation {
  std::string window_label;  // known by the host from the calling webview, never taken from the message
  std::string command;
  std::string args_json;     // the argument object as JSON text
};

struct InvocationReply {
  bool ok = false;
  std::string json;  // the result as JSON, or on failure a JSON string holding the message text
};

using ReplyCallback = std::function<void(InvocationReply)>;

class CommandInvoker {
 public:
  virtual ~CommandInvoker() = default;
  // Called on the main thread. `reply` is called exactly once, always on the main thread: at once for a
  // synchronous command, later (through the main-thread queue) for an asynchronous one.
  virtual void invoke(Invocation invocation, ReplyCallback reply) = 0;
};

}  // namespace tolv::app_entry
