// dispatch_sync_ns: one synchronous command through the whole path (parse, match, read the arguments, run a body
// on a fake state, write the answer). dispatch_async_1000_ms: 1,000 asynchronous no-op commands invoked at once,
// until every answer has come back through the main-thread queue.
#include <atomic>
#include <memory>

#include "app_entry/dispatcher.hpp"
#include "figures.hpp"
#include "null_shell.hpp"
#include "support/tasks.hpp"

namespace {

using namespace tolv;
using namespace tolv::app_entry;
using bench::NoWindows;
using bench::NoEvents;

// Bodies that do next to no work, so the time measured is the dispatcher's. stat_document picks
// its answer by whether the optional argument arrived, so that argument has to be parsed for the
// first answer to come back.
struct FakeBodies final : CommandBodies {
  BodyResult stat_document(CommandCall const&, std::string const& path, std::optional<int64_t> known) override {
    tolv::bench::keep(path.size());
    return std::string(known ? R"({"exists":true,"modified_at":1700000000000,"source_hash":null})"
                             : R"({"exists":false,"modified_at":null,"source_hash":null})");
  }
  BodyResult pick_markdown_file(CommandCall const&) override { return std::string("null"); }
};

}  // namespace

int main() {
  NoWindows windows;
  NoEvents events;
  ManualMainThreadQueue queue;
  FakeBodies bodies;
  AppState state({}, nullptr, nullptr);
  TaskRuntime runtime;
  Dispatcher dispatcher(state, windows, events, queue, bodies,
                        {[&](auto job) { runtime.spawn(std::move(job)); },
                         [&](auto job) { runtime.spawn_blocking(std::move(job)); }});

  // One command is too short to time alone, so a batch is timed and divided: 0.002 s for 1000
  // commands is 2000 ns each.
  constexpr int kBatch = 1000;
  size_t answered = 0;
  // The queue is not run in this loop, since a synchronous command is answered without it.
  double sync = tolv::bench::median_seconds(
      [&] {
        for (int i = 0; i < kBatch; ++i)
          dispatcher.invoke({"id_0123456789abcde", "stat_document",
                             R"({"path":"/home/user/Documents/notes/plan.md","knownModifiedAt":1700000000000})"},
                            [&](InvocationReply r) { answered += r.json.size(); });
      },
      50);
  tolv::bench::keep(answered);
  tolv::bench::print_figure("dispatch_sync_ns", sync / kBatch * 1e9);

  double async = tolv::bench::median_seconds(
      [&] {
        // The callbacks hold a reference to this counter, so the pass must not end before all 1000
        // answers are in. Running the queue in 1 ms turns is what lets them arrive.
        size_t done = 0;
        for (int i = 0; i < 1000; ++i)
          dispatcher.invoke({"main", "pick_markdown_file", "{}"}, [&](InvocationReply) { ++done; });
        while (done < 1000) queue.run_pending_for(std::chrono::milliseconds(1));
      },
      20);
  tolv::bench::print_figure("dispatch_async_1000_ms", async * 1e3);
  // The dispatcher is declared after the runtime and so destroyed before it; stopping the runtime
  // here comes ahead of both.
  runtime.shutdown();
  return 0;
}
