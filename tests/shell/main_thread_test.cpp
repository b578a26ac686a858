/*
 * Checks that GlibMainThreadQueue runs posted work in order on the thread that turns its context,
 * and drops what is left when the queue is destroyed. Each test turns a private context itself and
 * keeps the queue in an inner scope, so that the queue is gone before the context is released.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/glib_main_thread.hpp"

namespace tolv::shell {
namespace {

// Runs the context until `done` or a generous bound of iterations.
void spin(GMainContext* context, std::function<bool()> done) {
  // Each turn blocks until something is ready, so the bound counts turns and not time.
  for (int i = 0; i < 1000000 && !done(); ++i) g_main_context_iteration(context, TRUE);
}

TEST(GlibMainThreadQueue, RunsOnTheContextInPostingOrder) {
  GMainContext* context = g_main_context_new();
  {
    GlibMainThreadQueue queue(context);
    std::vector<int> seen;
    std::thread::id runner;
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) queue.post([&, t, i] {
          runner = std::this_thread::get_id();
          // No lock is needed, as the tasks run one by one on the spinning thread. Post 7 of
          // thread 2 is stored as 1007, and 1007 / 500 gives back 2.
          seen.push_back(t * kPerThread + i);
        });
      });
    for (auto& t : threads) t.join();
    spin(context, [&] { return seen.size() == 4 * kPerThread; });
    ASSERT_EQ(seen.size(), 4u * kPerThread);
    EXPECT_EQ(runner, std::this_thread::get_id());
    // Each thread's posts keep their order.
    std::vector<int> last(4, -1);
    for (int v : seen) {
      int t = v / kPerThread;
      EXPECT_GT(v, last[t]);
      last[t] = v;
    }
  }
  g_main_context_unref(context);
}

TEST(GlibMainThreadQueue, WorkPostedByWorkRunsAfterWhatWasQueued) {
  GMainContext* context = g_main_context_new();
  {
    GlibMainThreadQueue queue(context);
    std::vector<char> order;
    queue.post([&] {
      order.push_back('a');
      queue.post([&] { order.push_back('c'); });
    });
    queue.post([&] { order.push_back('b'); });
    spin(context, [&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'c'}));
  }
  g_main_context_unref(context);
}

TEST(GlibMainThreadQueue, DestroyedQueueRunsNothingMore) {
  GMainContext* context = g_main_context_new();
  bool ran = false;
  {
    GlibMainThreadQueue queue(context);
    queue.post([&] { ran = true; });
  }
  // Must not block: with nothing left to run, a blocking turn could wait forever.
  while (g_main_context_iteration(context, FALSE)) {
  }
  EXPECT_FALSE(ran);
  g_main_context_unref(context);
}

}  // namespace
}  // namespace tolv::shell
