// Sizes and positions that pages ask for: their forms, and how far they are taken.
#include <gtest/gtest.h>

#include "shell/bridge_protocol.hpp"
#include "shell/placement.hpp"

namespace tolv::shell {
namespace {

TEST(WindowGeometry, SizesAndPositionsInEachForm) {
  struct Case {
    char const* args;
    bool ok;
    // The third value is the physical flag. A bare size and one under Logical both leave it false;
    // a size under Physical sets it.
    LogicalPoint expected;
  } const cases[] = {
      {R"({"size":{"width":800,"height":600}})", true, {800, 600, false}},
      {R"({"size":{"Logical":{"width":800,"height":600.5}}})", true, {800, 600.5, false}},
      {R"({"size":{"Physical":{"width":1600,"height":1200}}})", true, {1600, 1200, true}},
      {R"({"size":{"Physical":{"width":1600}}})", false, {}},
      {R"({"size":{"Physical":[1600,1200]}})", false, {}},
      {R"({"size":{"Physical":{"width":0,"height":1200}}})", false, {}},
      {R"({"size":{"Other":{"width":1,"height":1}}})", false, {}},
  };
  for (auto const& c : cases) {
    auto size = parse_size_args("c", c.args);
    ASSERT_EQ(size.has_value(), c.ok) << c.args;
    // Refused rows stop here, because size holds no value to read.
    if (!c.ok) continue;
    EXPECT_EQ(size->x, c.expected.x) << c.args;
    EXPECT_EQ(size->y, c.expected.y) << c.args;
    EXPECT_EQ(size->physical, c.expected.physical) << c.args;
  }
  auto position = parse_position_args("c", R"({"position":{"Physical":{"x":-30,"y":40}}})");
  ASSERT_TRUE(position);
  EXPECT_TRUE(position->physical);
  // Positions may be negative, while the table above refuses a size with a zero width.
  EXPECT_EQ(position->x, -30);
}

TEST(WindowGeometry, AskedSizesStayWithinTheWorkArea) {
  struct Case {
    Size requested;
    WorkArea area;
    Size expected;
  } const cases[] = {
      {{800, 600}, {0, 0, 1920, 1040, 1}, {800, 600}},
      {{1e300, 3e9}, {0, 0, 1920, 1040, 1}, {1920, 1040}},
      {{3e9, 500}, {100, 40, 2880, 1800, 2}, {1440, 500}},
      {{0.25, -5}, {0, 0, 1920, 1040, 1}, {1, 1}},
  };
  // The last number of the area is its scale, and the limit is in logical units: 2880 / 2 gives
  // 1440 for the third row, while its height of 500 is under 1800 / 2 = 900 and stays. The area's
  // own origin of 100, 40 does not reduce the limit. Sizes below 1, negative ones included, are
  // raised to 1.
  for (auto const& c : cases) EXPECT_EQ(clamp_to_work_area(c.requested, c.area), c.expected);
  // Coordinates are held between -32768 and 32767, and values inside that range keep their
  // fraction.
  EXPECT_EQ(clamp_coordinate(1e300), 32767);
  EXPECT_EQ(clamp_coordinate(-3e9), -32768);
  EXPECT_EQ(clamp_coordinate(120.5), 120.5);
}

}  // namespace
}  // namespace tolv::shell
