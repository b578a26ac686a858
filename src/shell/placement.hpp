#pragma once
// Window sizes and placement from a monitor's work area. Pure arithmetic on doubles in logical units; the GTK side
// rounds only when it calls the toolkit.
#include <optional>
#include <string_view>

namespace tolv::shell {

// A monitor's work area in physical pixels and its scale factor.
struct WorkArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(Size const&) const = default;
};

struct Placement {
  double width = 0;
  double height = 0;
  double left = 0;
  double top = 0;
};

inline constexpr double kMinimumWidth = 680;
inline constexpr double kMinimumHeight = 420;
inline constexpr double kDefaultHeight = 780;

// "wide" 960, "narrow" 680, any other text 775 (compared exactly).
double document_width_for(std::string_view document_width);

// The size of a new document window: the setting's width (775 when the settings could not be read), height 780,
// both kept within the primary monitor's work area when one is known.
Size initial_window_size(std::optional<std::string_view> document_width_setting, std::optional<WorkArea> primary);

// Fits the requested size into the work area (margins 48 across and 112 down, never below 680 x 420) and centres
// it across, and 32 above the middle down.
Placement fit_to_work_area(Size requested, WorkArea area);

// A size a page asks for, kept within 1 and the work area (logical units), so that it is always a size the
// toolkit can take.
Size clamp_to_work_area(Size requested, WorkArea area);
// A coordinate a page asks for, kept within the range a window position can have.
double clamp_coordinate(double value);

// The logical inner height a window keeps when its width changes: 780 when the height cannot be read.
double current_logical_height(std::optional<double> inner_height_physical, std::optional<double> scale);

}  // namespace tolv::shell
