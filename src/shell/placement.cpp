/*
 * Converts physical work areas to logical units by dividing by the scale, then bounds window sizes
 * and positions by them. Scales below 1 count as 1, which also rules out division by zero.
 */
#include "shell/placement.hpp"

#include <algorithm>

namespace tolv::shell {

double document_width_for(std::string_view document_width) {
  if (document_width == "wide") return 960;
  if (document_width == "narrow") return 680;
  return 775;
}

Size initial_window_size(std::optional<std::string_view> document_width_setting, std::optional<WorkArea> primary) {
  Size size{document_width_setting ? document_width_for(*document_width_setting) : 775.0, kDefaultHeight};
  if (primary) {
    double s = std::max(primary->scale, 1.0);
    size.width = std::min(size.width, std::max(primary->width / s - 48, kMinimumWidth));
    // A 1920 x 1080 area at scale 2 is 960 x 540 logical, so the height becomes 540 - 112 = 428.
    size.height = std::min(kDefaultHeight, std::max(primary->height / s - 112, kMinimumHeight));
  }
  return size;
}

Placement fit_to_work_area(Size requested, WorkArea area) {
  double s = std::max(area.scale, 1.0);
  double x = area.x / s, y = area.y / s, w = area.width / s, h = area.height / s;
  Placement p;
  p.width = std::min(requested.width, std::max(w - 48, kMinimumWidth));
  p.height = std::min(requested.height, std::max(h - 112, kMinimumHeight));
  p.left = x + std::max(0.0, (w - p.width) / 2);
  // For height 780 in an area 1080 high at y 0, top is (1080 - 64 - 780) / 2 = 118. A window too
  // tall starts at the area's top edge.
  p.top = y + std::max(0.0, (h - 64 - p.height) / 2);
  return p;
}

Size clamp_to_work_area(Size requested, WorkArea area) {
  double s = std::max(area.scale, 1.0);
  // The inner `max` keeps the upper bound from falling below 1, which `std::clamp` requires.
  return Size{std::clamp(requested.width, 1.0, std::max(area.width / s, 1.0)),
              std::clamp(requested.height, 1.0, std::max(area.height / s, 1.0))};
}

double clamp_coordinate(double value) { return std::clamp(value, -32768.0, 32767.0); }

double current_logical_height(std::optional<double> inner_height_physical, std::optional<double> scale) {
  if (!inner_height_physical) return kDefaultHeight;
  return *inner_height_physical / std::max(scale.value_or(1.0), 1.0);
}

}  // namespace tolv::shell
