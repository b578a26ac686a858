#pragma once
// The one way a worker reaches the main thread: a FIFO queue, so that events and answers keep their order.
#include <functional>

namespace tolv {

class MainThreadQueue {
 public:
  virtual ~MainThreadQueue() = default;
  // Queues `work` to run on the main thread after everything queued before it. Callable from any thread; never
  // blocks on the main thread.
  virtual void post(std::function<void()> work) = 0;
};

}  // namespace tolv
