// The sign-in and cancellation commands reach their bodies. Only answers that need no network are checked here;
// the service itself is tested against the fake in tests/zarn_auth.
#include <gtest/gtest.h>

#include "ai_provider/cancellation.hpp"
#include "app_entry/built_bodies.hpp"
#include "app_entry/harness.hpp"

namespace tolv::app_entry {
namespace {

using testing::err;
using testing::Harness;
using testing::ok;

TEST(ZarnCommands, CancelAnswersNullAndMarksTheRequest) {
  BuiltCommandBodies bodies;
  Harness h(bodies);
  EXPECT_EQ(h.call("cancel_ai_edit", R"({"requestId":" r-1 "})"), ok("null"));
  // The id is trimmed: the running request knows it as "r-1".
  EXPECT_TRUE(ai_provider::take_ai_cancellation("r-1"));
  EXPECT_EQ(h.call("cancel_ai_edit", R"({"requestId":""})"), ok("null"));
}

TEST(ZarnCommands, PollRefusesABadCodeFirst) {
  BuiltCommandBodies bodies;
  Harness h(bodies);
  EXPECT_EQ(h.call("zarn_auth_poll", R"({"code":"abc"})"), err("AI is unavailable: Zarn sign-in code is invalid."));
}

}  // namespace
}  // namespace tolv::app_entry
