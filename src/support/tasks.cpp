/*
 * Runs queued jobs on two kinds of thread pool and on a queue that its owner drains by hand. In
 * each, post() appends under a mutex and signals a condition variable, and the jobs run with the
 * mutex released, so a job may post again. Both pools stop the same way: a flag set under the
 * mutex turns new jobs away, waiting jobs are dropped, and shutdown() blocks until the threads are
 * done.
 */
#include "support/tasks.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace tolv {
namespace {

// An exception leaving a thread's function would end the process, so both pools run their jobs
// through here.
void run_guarded(std::function<void()>& job) {
  try {
    job();
  } catch (std::exception const& e) {
    std::fprintf(stderr, "task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "task failed\n");
  }
}

}  // namespace

size_t default_worker_count() {
  if (char const* value = std::getenv("TOLV_WORKER_THREADS")) {
    size_t n = 0;
    char const* end = value + std::strlen(value);
    auto [ptr, ec] = std::from_chars(value, end, n);
    // The whole value must be digits: "8x" stops early and "-1" does not parse, so both fall
    // through to the core count, while "1" is raised to 2.
    if (ec == std::errc() && ptr == end && n > 0) return n < 2 ? 2 : n;
  }
  // May be 0 when the count is unknown; the minimum below covers that.
  size_t cores = std::thread::hardware_concurrency();
  return cores < 2 ? 2 : cores;
}

WorkerPool::WorkerPool(size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  // Threads start in the body, when the mutex, queue and flag they use at once are already
  // initialised.
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::shutdown() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // A repeated call after a finished shutdown, such as the destructor's, ends here.
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // Joined without the mutex, which the workers need in order to see stopping_.
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  // `dropped` dies here, outside the lock: its jobs' destructors may post elsewhere.
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      // Tested before the queue is read, so the front is taken only when the wait ended because of
      // a job.
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(job);
  }
}

BlockingPool::BlockingPool(size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_timeout_(idle_timeout) {}

BlockingPool::~BlockingPool() { shutdown(); }

bool BlockingPool::post(std::function<void()> job) {
  bool start_thread = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
    // Idle threads already signalled still count in idle_ until they wake, so the queue length is
    // compared: with one idle thread and two queued jobs, a second thread starts.
    if (idle_ < queue_.size() && live_ < max_threads_) {
      ++live_;
      start_thread = true;
    }
  }
  if (start_thread) {
    try {
      // Detached, so live_ stands in for join(): it is raised before the start and lowered as
      // run() ends.
      std::thread([this] { run(); }).detach();
    } catch (...) {
      std::lock_guard<std::mutex> hold(mutex_);
      --live_;  // the job stays queued for a thread that is already there
      if (live_ == 0) all_gone_.notify_all();
    }
  } else {
    wake_.notify_one();
  }
  return true;
}

void BlockingPool::shutdown() {
  std::deque<std::function<void()>> dropped;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    wake_.notify_all();
    // The wait releases the mutex, letting threads finish their jobs and count themselves out.
    all_gone_.wait(hold, [this] { return live_ == 0; });
  }
}

size_t BlockingPool::live_threads() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return live_;
}

void BlockingPool::run() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    if (!stopping_ && queue_.empty()) {
      ++idle_;
      bool woke = wake_.wait_for(hold, idle_timeout_, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      // A time-out means the queue is still empty, and the mutex stays held until live_ drops, so
      // no job can slip in between.
      if (!woke) break;  // idle too long
    }
    if (stopping_) break;
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    hold.unlock();
    run_guarded(job);
    job = nullptr;  // its captures die before the lock is taken again
    hold.lock();
  }
  --live_;
  if (live_ == 0) all_gone_.notify_all();
  // The last touch of `this` happens under the lock above, so shutdown() may return and destroy the pool.
}

void ManualMainThreadQueue::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(work));
  }
  posted_.notify_all();
}

size_t ManualMainThreadQueue::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Taking the whole batch first lets work post more without a deadlock or an endless drain.
    batch.swap(queue_);
  }
  for (auto& work : batch) work();
  return batch.size();
}

size_t ManualMainThreadQueue::run_pending_for(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> hold(mutex_);
    // The result is not needed: after a time-out run_pending() finds an empty queue and answers 0.
    posted_.wait_for(hold, timeout, [this] { return !queue_.empty(); });
  }
  return run_pending();
}

size_t ManualMainThreadQueue::pending() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return queue_.size();
}

}  // namespace tolv
