/*
 * Checks the worker pool, the growing pool for blocking jobs, the runtime that returns futures,
 * the worker count and the main-thread queue. Latches and atomics show that jobs ran, and loops
 * with a deadline watch for changes that give no signal. Jobs capture locals by reference, so each
 * test must see its jobs finish with them before those locals go.
 */
#include "support/tasks.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

using namespace tolv;
using namespace std::chrono_literals;

TEST(Tasks, WorkerPoolRunsJobsAndSurvivesAThrowingOne) {
  WorkerPool pool(2);
  EXPECT_EQ(pool.thread_count(), 2u);
  std::atomic<int> done{0};
  std::latch finished(10);
  // Posted first, so the ten counted jobs run in a pool that has already been given a failing one.
  pool.post([] { throw std::runtime_error("boom"); });
  for (int i = 0; i < 10; ++i) pool.post([&] {
      ++done;
      finished.count_down();
    });
  // The count goes up before the latch does, so the load below sees all ten.
  finished.wait();
  EXPECT_EQ(done.load(), 10);
  pool.shutdown();
  EXPECT_FALSE(pool.post([] {}));
}

TEST(Tasks, BlockingPoolGrowsForParallelWaitsAndRetiresIdleThreads) {
  BlockingPool pool(8, 50ms);
  // Four jobs that each wait for all the others can only finish when they run at the same time.
  std::latch all_running(4);
  std::latch finished(4);
  for (int i = 0; i < 4; ++i) pool.post([&] {
      // Each job blocks its thread until the fourth arrives. A pool that stopped at three threads
      // would hang here.
      all_running.arrive_and_wait();
      finished.count_down();
    });
  finished.wait();
  EXPECT_GE(pool.live_threads(), 1u);
  // The bounds of these loops only stop a hung run.
  for (auto end = std::chrono::steady_clock::now() + 60s;
       pool.live_threads() > 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.live_threads(), 0u);
  // And it starts again on demand.
  std::latch again(1);
  pool.post([&] { again.count_down(); });
  again.wait();
}

TEST(Tasks, TimedWaitCanBeAbandoned) {
  TaskRuntime runtime(2, 4, 50ms);
  auto quick = runtime.run_blocking([] { return std::string("fonts"); });
  EXPECT_EQ(wait_for_result(quick, 60s), std::optional<std::string>("fonts"));

  // Declared outside the block because the job goes on using both after its future is gone.
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  {
    // This future is destroyed while the job still waits for release, which is set only later. A
    // destructor that waited for the job would hang here.
    auto slow = runtime.run_blocking([&] {
      while (!release) std::this_thread::sleep_for(1ms);
      finished = true;
      return 42;
    });
    EXPECT_EQ(wait_for_result(slow, 20ms), std::nullopt);
  }  // the caller walked away; the job's late result must land nowhere harmful
  release = true;
  for (auto end = std::chrono::steady_clock::now() + 60s; !finished && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(finished);

  auto failing = runtime.run_blocking([]() -> int { throw std::runtime_error("session check failed"); });
  // An exception thrown in the job is carried by the future and comes out at the waiting side.
  EXPECT_THROW(wait_for_result(failing, 60s), std::runtime_error);

  auto nothing = runtime.run_blocking([] {});
  // A job without a result still has to tell done from timed out, so the answer is tested as true
  // or false.
  EXPECT_TRUE(wait_for_result(nothing, 60s));

  runtime.shutdown();
  auto refused = runtime.run_blocking([] { return 1; });
  EXPECT_THROW(refused.get(), std::future_error);  // broken promise, not a hang
}

TEST(Tasks, WorkerCountIsAtLeastTwo) {
  ::setenv("TOLV_WORKER_THREADS", "1", 1);
  // A value below two is raised to two; 7 is used as it stands, and text that is no number falls
  // back to the default.
  EXPECT_EQ(default_worker_count(), 2u);
  ::setenv("TOLV_WORKER_THREADS", "7", 1);
  EXPECT_EQ(default_worker_count(), 7u);
  ::setenv("TOLV_WORKER_THREADS", "lots", 1);
  EXPECT_GE(default_worker_count(), 2u);
  ::unsetenv("TOLV_WORKER_THREADS");
  EXPECT_GE(default_worker_count(), 2u);
}

TEST(Tasks, ManualMainThreadQueueKeepsOrder) {
  ManualMainThreadQueue main;
  // One worker takes the jobs in turn. With two, the letters could reach the queue in another
  // order.
  WorkerPool pool(1);
  std::string log;
  for (char c : std::string("abcde")) pool.post([&main, &log, c] { main.post([&log, c] { log += c; }); });
  size_t ran = 0;
  // Each round reports how many jobs it ran, and the sum tells when all five letters are through.
  // The log is changed only on this thread, so it needs no lock.
  for (auto end = std::chrono::steady_clock::now() + 60s; ran < 5 && std::chrono::steady_clock::now() < end;)
    ran += main.run_pending_for(50ms);
  EXPECT_EQ(log, "abcde");
  // Work posted while draining waits for the next round.
  main.post([&] { main.post([&] { log += '!'; }); });
  // Only the outer job is counted; the one it posted is still pending. Without this rule a job
  // that posts itself again would keep the drain from ending.
  EXPECT_EQ(main.run_pending(), 1u);
  EXPECT_EQ(main.pending(), 1u);
  main.run_pending();
  EXPECT_EQ(log, "abcde!");
}
