#include <gtest/gtest.h>

#include "shell/placement.hpp"

namespace tolv::shell {
namespace {

struct FitCase {
  char const* name;
  WorkArea area;
  Size requested;
  Placement expected;
};

TEST(Placement, FitsAndCentresOnTheWorkArea) {
  const FitCase cases[] = {
      {"full hd wide", {0, 0, 1920, 1040, 1}, {960, 780}, {960, 780, 480, 98}},
      {"offset work area", {100, 40, 1920, 1040, 1}, {960, 780}, {960, 780, 580, 138}},
      {"scaled laptop", {0, 0, 1366, 728, 1.5}, {960, 780}, {1366 / 1.5 - 48, 420, 24, (728 / 1.5 - 64 - 420) / 2}},
      {"scaled laptop, offset", {300, 150, 1366, 728, 1.5}, {960, 780}, {1366 / 1.5 - 48, 420, 200 + 24, 100 + (728 / 1.5 - 64 - 420) / 2}},
      {"narrower than the minimum", {0, 0, 600, 1000, 1}, {775, 780}, {680, 780, 0, 78}},
      {"scale below one counts as one", {0, 0, 1920, 1040, 0.5}, {960, 780}, {960, 780, 480, 98}},
  };
  for (auto const& c : cases) {
    Placement p = fit_to_work_area(c.requested, c.area);
    EXPECT_NEAR(p.width, c.expected.width, 1e-9) << c.name;
    EXPECT_NEAR(p.height, c.expected.height, 1e-9) << c.name;
    EXPECT_NEAR(p.left, c.expected.left, 1e-9) << c.name;
    EXPECT_NEAR(p.top, c.expected.top, 1e-9) << c.name;
  }
  // The scaled case in the figures the recipe is checked against: 862.67 x 420 at x/1.5 + 24, y/1.5 + 0.67.
  Placement p = fit_to_work_area({960, 780}, {0, 0, 1366, 728, 1.5});
  EXPECT_NEAR(p.width, 862.67, 0.01);
  EXPECT_NEAR(p.top, 0.67, 0.01);
}

TEST(Placement, DocumentWidthsAndInitialSize) {
  EXPECT_EQ(document_width_for("wide"), 960);
  EXPECT_EQ(document_width_for("narrow"), 680);
  EXPECT_EQ(document_width_for("normal"), 775);
  EXPECT_EQ(document_width_for("Wide"), 775);  // compared exactly
  EXPECT_EQ(document_width_for(""), 775);

  // Unreadable settings: 775; no monitor: sizes as they are.
  EXPECT_EQ(initial_window_size(std::nullopt, std::nullopt), (Size{775, 780}));
  EXPECT_EQ(initial_window_size("wide", std::nullopt), (Size{960, 780}));
  // A small primary monitor trims both, never below 680 x 420.
  EXPECT_EQ(initial_window_size("wide", WorkArea{0, 0, 800, 600, 1}), (Size{752, 488}));
  EXPECT_EQ(initial_window_size("wide", WorkArea{0, 0, 640, 480, 1}), (Size{680, 420}));
  EXPECT_EQ(initial_window_size("wide", WorkArea{0, 0, 2560, 1600, 2}), (Size{960, 688}));
}

TEST(Placement, ResizeKeepsTheLogicalHeight) {
  // "narrow" on a window 900 physical pixels high at scale 1.5, on a large work area: 680 x 600.
  double height = current_logical_height(900, 1.5);
  EXPECT_DOUBLE_EQ(height, 600);
  Placement p = fit_to_work_area({document_width_for("narrow"), height}, {0, 0, 3840, 2160, 1.5});
  EXPECT_DOUBLE_EQ(p.width, 680);
  EXPECT_DOUBLE_EQ(p.height, 600);
  EXPECT_DOUBLE_EQ(current_logical_height(std::nullopt, 2), 780);
  EXPECT_DOUBLE_EQ(current_logical_height(500, std::nullopt), 500);
}

}  // namespace
}  // namespace tolv::shell
