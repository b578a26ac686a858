/*
 * Builds plain descriptions of windows without opening one. Each recipe function fills a
 * WindowRecipe and leaves the fields it does not set at the struct's defaults, such as the 680 by
 * 420 minimum size. Paths reach the address through main_window_url, which encodes them, and a
 * document window's title through document_title.
 */
#include "shell/window_recipes.hpp"

#include <vector>

#include "support/sha256.hpp"
#include "support/text.hpp"

namespace tolv::shell {

std::string untitled_label(int64_t unix_nanoseconds) {
  return "untitled_" + std::to_string(unix_nanoseconds < 0 ? 0 : unix_nanoseconds);
}

std::string document_label(std::string_view path_key_text) {
  std::string id = short_hash(path_key_text);
  for (char& c : id)
    if (c == '-') c = '_';
  return id;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Room for the worst case, in which each byte becomes three characters.
  out.reserve(text.size() * 3);
  // The unsigned type keeps bytes above 127 from going negative, so both kHex indexes stay within
  // 0 to 15: byte 0xC3 gives "%C3".
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string main_window_url(std::string_view path_text) {
  return "index.html?file=" + percent_encode_component(text::lossy_utf8(path_text));
}

std::string_view settings_section(std::optional<std::string_view> requested) {
  // The result views one of these literals, not the caller's text, so it stays valid after the
  // request string is gone.
  static constexpr std::string_view kSections[] = {"general", "reading", "ai", "print", "updates"};
  if (requested)
    for (auto s : kSections)
      if (*requested == s) return s;
  return "general";
}

std::string settings_window_url(std::string_view section) {
  // The section goes in unencoded; settings_recipe passes it through settings_section first, so
  // only a known name gets here from there.
  return "index.html?view=settings&section=" + std::string(section);
}

std::string document_title(std::string_view path_text) {
  std::string slashed(path_text);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  // The parts are views into slashed, which must stay unchanged while they are in use.
  std::vector<std::string_view> parts;
  std::string_view rest(slashed);
  while (!rest.empty()) {
    size_t cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    // Leading, doubled and trailing slashes give empty parts, which do not count towards the
    // length limit.
    if (!part.empty()) parts.push_back(part);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  // A short path comes back as given, with its backslashes; only a shortened one shows forward
  // slashes. Having at least seven parts also means the first ones kept cannot overlap the last
  // three.
  if (parts.size() <= 6) return std::string(path_text);
  bool rooted = !slashed.empty() && slashed.front() == '/';
  std::vector<std::string_view> kept;
  kept.push_back(parts[0]);
  // A rooted path keeps two leading parts: "/home/u/a/b/c/d/e.md" becomes "/home/u/.../c/d/e.md",
  // while "C:\a\b\c\d\e\f.md" becomes "C:/.../d/e/f.md".
  if (rooted) kept.push_back(parts[1]);
  kept.push_back("...");
  kept.insert(kept.end(), parts.end() - 3, parts.end());
  std::string title = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) title += '/';
    title += kept[i];
  }
  return title;
}

WindowRecipe main_recipe(std::optional<std::string_view> startup_path_text, double width, double height) {
  WindowRecipe r;
  r.kind = WindowKind::main;
  r.label = std::string(kMainLabel);
  r.address = startup_path_text ? main_window_url(*startup_path_text) : "index.html";
  r.title = std::string(kAppTitle);
  r.width = width;
  r.height = height;
  r.background = kWhite;
  return r;
}

WindowRecipe untitled_recipe(std::string label, double width, double height) {
  WindowRecipe r;
  r.kind = WindowKind::untitled;
  r.label = std::move(label);
  r.address = "index.html";
  r.title = std::string(kAppTitle);
  r.width = width;
  r.height = height;
  r.background = kWhite;
  return r;
}

WindowRecipe document_recipe(std::string label, std::string_view normalized_path_text, double width, double height) {
  WindowRecipe r;
  r.kind = WindowKind::document;
  r.label = std::move(label);
  r.address = main_window_url(normalized_path_text);
  r.title = document_title(text::lossy_utf8(normalized_path_text));
  r.width = width;
  r.height = height;
  r.background = kWhite;
  return r;
}

WindowRecipe settings_recipe(std::string_view section) {
  WindowRecipe r;
  r.kind = WindowKind::settings;
  r.label = std::string(kSettingsLabel);
  r.address = settings_window_url(settings_section(section));
  r.title = "Settings";
  r.width = 760;
  r.height = 540;
  r.min_width = 680;
  r.min_height = 520;
  r.background = kSettingsBackground;
  r.fit_to_monitor = false;
  return r;
}

}  // namespace tolv::shell
