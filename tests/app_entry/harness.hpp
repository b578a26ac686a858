/*
 * Drives a real Dispatcher from a test without a window system. A call goes in as window label,
 * command name and JSON arguments, the command's work runs through the task runners, and the reply
 * comes back once the test's own thread drains the queue. The helpers at the end build and compare
 * expected replies.
 */
#pragma once
// A dispatcher over fakes, with a main-thread queue that the test drains itself.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "app_entry/dispatcher.hpp"
#include "app_entry/fakes.hpp"
#include "records/json.hpp"
#include "records/record_descriptors.hpp"

namespace tolv::app_entry::testing {

struct Harness {
  explicit Harness(CommandBodies& bodies, std::vector<std::string> startup = {}, TaskRunners runners = inline_runners())
      : access(std::make_shared<FakeNativeAccess>()),
        state(std::move(startup), nullptr, access),
        dispatcher(state, windows, events, queue, bodies, std::move(runners)) {}

  // Invokes and drains the main-thread queue until the one answer came.
  InvocationReply call(std::string_view command, std::string_view args = "{}", std::string_view window = "main") {
    std::optional<InvocationReply> got;
    int replies = 0;
    dispatcher.invoke({std::string(window), std::string(command), std::string(args)}, [&](InvocationReply r) {
      ++replies;
      got = std::move(r);
    });
    // The bound only stops a hung run.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !got && std::chrono::steady_clock::now() < end;)
      queue.run_pending_for(std::chrono::milliseconds(5));
    // One more drain after the answer, so that a second reply still waiting in the queue is
    // counted and fails the check below.
    queue.run_pending();
    EXPECT_EQ(replies, 1) << command;
    return got.value_or(InvocationReply{false, "\"no answer\""});
  }

  // Declaration order is construction order: state shares access, and dispatcher is built from
  // state and the three fakes above it, so it must stay last.
  FakeWindows windows;
  FakeEvents events;
  ManualMainThreadQueue queue;
  std::shared_ptr<FakeNativeAccess> access;
  AppState state;
  Dispatcher dispatcher;
};

inline InvocationReply ok(std::string json) { return {true, std::move(json)}; }
// Errors travel as a JSON string, hence the quoting of the plain text.
inline InvocationReply err(std::string_view text) { return {false, records::write_json(std::string(text))}; }

}  // namespace tolv::app_entry::testing

namespace tolv::app_entry {
// These sit in the reply type's namespace because GoogleTest finds them by argument-dependent
// lookup.
inline bool operator==(InvocationReply const& a, InvocationReply const& b) { return a.ok == b.ok && a.json == b.json; }
inline void PrintTo(InvocationReply const& r, std::ostream* os) { *os << (r.ok ? "ok " : "err ") << r.json; }
}  // namespace tolv::app_entry
