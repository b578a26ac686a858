#pragma once
// The task runtime: a fixed worker pool for asynchronous commands and a growable blocking pool for waits (dialogs,
// session checks, PDF waits, font listing). A wait on a blocking job can be abandoned: the job keeps its own share
// of the result and drops it when nobody waits any more. Never std::async, whose future blocks in its destructor.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/main_thread.hpp"

namespace tolv {

// A fixed number of threads draining one FIFO queue.
class WorkerPool {
 public:
  explicit WorkerPool(size_t threads);
  ~WorkerPool();  // shutdown()
  WorkerPool(WorkerPool const&) = delete;
  WorkerPool& operator=(WorkerPool const&) = delete;

  // False (and the job dropped) after shutdown. A job that throws is reported on stderr; the pool goes on.
  bool post(std::function<void()> job);
  // Drops the jobs not started yet, waits for the running ones and joins the threads. Not from one of its own jobs.
  void shutdown();
  size_t thread_count() const { return threads_.size(); }

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// Threads made on demand up to `max_threads`; one idle for `idle_timeout` retires.
class BlockingPool {
 public:
  explicit BlockingPool(size_t max_threads = 64, std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~BlockingPool();  // shutdown()
  BlockingPool(BlockingPool const&) = delete;
  BlockingPool& operator=(BlockingPool const&) = delete;

  bool post(std::function<void()> job);
  // As WorkerPool::shutdown; it waits for running jobs, so an endless job makes it wait for ever. The program
  // itself never shuts its runtime down (it leaves with _exit); tests do.
  void shutdown();
  size_t live_threads() const;

 private:
  void run();
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_gone_;
  std::deque<std::function<void()>> queue_;
  size_t max_threads_;
  std::chrono::milliseconds idle_timeout_;
  size_t live_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// Worker count: TOLV_WORKER_THREADS when it is a positive number, else the number of cores; at least 2.
size_t default_worker_count();

class TaskRuntime {
 public:
  explicit TaskRuntime(size_t workers = default_worker_count(), size_t max_blocking = 64,
                       std::chrono::milliseconds idle_timeout = std::chrono::seconds(10))
      : workers_(workers < 2 ? 2 : workers), blocking_(max_blocking, idle_timeout) {}

  bool spawn(std::function<void()> job) { return workers_.post(std::move(job)); }
  bool spawn_blocking(std::function<void()> job) { return blocking_.post(std::move(job)); }

  // Runs `f` on the blocking pool; the future holds its result or its exception (broken_promise when the runtime
  // shut down before the job ran). Dropping the future abandons the result safely.
  template <class F>
  auto run_blocking(F f) -> std::future<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto future = task->get_future();
    blocking_.post([task] { (*task)(); });  // when refused, the task dies here and the future reports it
    return future;
  }

  void shutdown() {
    workers_.shutdown();
    blocking_.shutdown();
  }
  WorkerPool& workers() { return workers_; }
  BlockingPool& blocking() { return blocking_; }

 private:
  WorkerPool workers_;
  BlockingPool blocking_;
};

// Waits at most `timeout` for the future. On time-out the answer is empty and the job's late result is dropped
// with the shared state. The job's exception is rethrown.
template <class R, class Rep, class Period>
std::optional<R> wait_for_result(std::future<R>& future, std::chrono::duration<Rep, Period> timeout) {
  if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return future.get();
}
template <class Rep, class Period>
bool wait_for_result(std::future<void>& future, std::chrono::duration<Rep, Period> timeout) {
  if (future.wait_for(timeout) != std::future_status::ready) return false;
  future.get();
  return true;
}

// A main-thread queue for tests and headless runs: posts queue up until the owner drains them.
class ManualMainThreadQueue final : public MainThreadQueue {
 public:
  void post(std::function<void()> work) override;
  // Runs everything queued so far, in order (work posted meanwhile waits for the next call); answers the count.
  size_t run_pending();
  // Waits up to `timeout` until something is queued, then runs the pending work.
  size_t run_pending_for(std::chrono::milliseconds timeout);
  size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace tolv
