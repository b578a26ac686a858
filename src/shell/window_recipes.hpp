#pragma once
// Labels, front-end addresses, titles and recipes of the four kinds of window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolv::shell {

struct Rgba {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  bool operator==(Rgba const&) const = default;
};

enum class WindowKind { main, untitled, document, settings };

struct WindowRecipe {
  WindowKind kind = WindowKind::main;
  std::string label;
  std::string address;  // relative to the scheme's root, e.g. "index.html?file=%2Fa.md"
  std::string title;
  double width = 0;  // logical inner size
  double height = 0;
  double min_width = 680;
  double min_height = 420;
  Rgba background;
  bool fit_to_monitor = true;  // false: centred by the toolkit
};

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kSettingsLabel = "settings";
inline constexpr std::string_view kAppTitle = "Tolv";
inline constexpr Rgba kWhite{255, 255, 255, 255};
inline constexpr Rgba kSettingsBackground{236, 239, 242, 255};

// "untitled_" and the nanoseconds since the epoch (0 before it).
std::string untitled_label(int64_t unix_nanoseconds);
// The short id of the path key's text with "-" turned into "_": "id_" and 15 hex digits.
std::string document_label(std::string_view path_key_text);

// Every byte but ASCII letters, digits and "-._~" as %XX (upper-case hex).
std::string percent_encode_component(std::string_view text);
// "index.html?file=" and the encoded text of the path.
std::string main_window_url(std::string_view path_text);
// One of "general", "reading", "ai", "print", "updates"; anything else (or none) is "general".
std::string_view settings_section(std::optional<std::string_view> requested);
std::string settings_window_url(std::string_view section);

// The title of a document window from the text of its normalised path: long paths keep the first part(s) and the
// last three.
std::string document_title(std::string_view path_text);

WindowRecipe main_recipe(std::optional<std::string_view> startup_path_text, double width, double height);
WindowRecipe untitled_recipe(std::string label, double width, double height);
WindowRecipe document_recipe(std::string label, std::string_view normalized_path_text, double width, double height);
WindowRecipe settings_recipe(std::string_view section);

}  // namespace tolv::shell
