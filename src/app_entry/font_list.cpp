/*
 * Collects the family names of the installed outline fonts and folds them into one sorted list for
 * the page. Each fontconfig pattern gives its English names, or its first name if none is English;
 * the names are copied out before the font set is freed, then filtered, trimmed and merged by a
 * lower-case key. Errors and exceptions both end as a font discovery error.
 */
#include "app_entry/font_list.hpp"

#include <fontconfig/fontconfig.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>

#include "support/text.hpp"

namespace tolv::app_entry {

namespace {

// Covers 0x00 to 0x1f and 0x7f to 0x9f: U+0085 is refused, U+00A0 is not. Decoding moves pos
// forward, and the caller checks for valid UTF-8 first.
bool has_control_characters(std::string_view name) {
  size_t pos = 0;
  while (pos < name.size()) {
    char32_t cp = text::next_code_point(name, pos);
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return true;
  }
  return false;
}

// Full lower case with the root locale: the same key whatever LC_CTYPE the toolkit set ("İ" gives "i̇").
std::string lower_key(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status)) return text::ascii_lowercase(name);
  // Lower case can be longer than the input: "İ" takes two bytes, its lower form three. The spare
  // room usually avoids a second pass.
  std::string out(name.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), name.data(),
                                     static_cast<int32_t>(name.size()), &status);
    // On overflow ICU returns the length it needs, so the second attempt has a buffer of the right
    // size. A result that fills it exactly brings only a warning, which U_FAILURE does not count.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return text::ascii_lowercase(name);
}

// The English family names of one font (a font may carry several, and localised ones beside them); the first
// name when none is marked English.
void append_family_names(FcPattern* font, std::vector<std::string>& out) {
  FcChar8* family = nullptr;
  bool any_english = false;
  // The name and its language share an index. The strings belong to the pattern, so they are
  // copied at once.
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
    FcChar8* lang = nullptr;
    if (FcPatternGetString(font, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
        std::string_view(reinterpret_cast<char const*>(lang)) == "en") {
      out.emplace_back(reinterpret_cast<char const*>(family));
      any_english = true;
    }
  }
  if (!any_english && FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch)
    out.emplace_back(reinterpret_cast<char const*>(family));
}

}  // namespace

std::vector<std::string> fold_font_families(std::vector<std::string> const& reported) {
  std::map<std::string, std::string> by_key;  // std::string compares bytes, as the order asks
  for (std::string const& name : reported) {
    if (!text::is_valid_utf8(name) || has_control_characters(name)) continue;
    std::string_view trimmed = text::trim(name);
    if (trimmed.empty()) continue;
    // The first form wins: "Arial" followed by "ARIAL" leaves "Arial" under the key "arial".
    by_key.try_emplace(lower_key(trimmed), trimmed);
  }
  std::vector<std::string> out;
  out.reserve(by_key.size());
  for (auto& [key, name] : by_key) out.push_back(std::move(name));
  return out;
}

AppResult<std::vector<std::string>> list_font_families() {
  if (!FcInitBringUptoDate()) return unexpected(AppError::font_discovery("fontconfig could not load its configuration"));
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
      FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr), FcObjectSetDestroy);
  if (!pattern || !objects) return unexpected(AppError::font_discovery("out of memory"));
  // Only outline fonts: the page cannot use bitmap-only families.
  FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
  // A null configuration means the current one, which the call above has just refreshed.
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), objects.get()),
                                                               FcFontSetDestroy);
  if (!fonts) return unexpected(AppError::font_discovery("fontconfig returned no font set"));
  std::vector<std::string> names;
  for (int i = 0; i < fonts->nfont; ++i) append_family_names(fonts->fonts[i], names);
  return fold_font_families(names);
}

BodyResult list_system_fonts_body(CommandCall const&) {
  // Caught here so that a thrown error reads like the other font errors; the dispatcher would pass
  // on its bare text.
  try {
    return json_answer(list_font_families());
  } catch (std::exception const& e) {
    return body_error(AppError::font_discovery(e.what()));
  } catch (...) {
    return body_error(AppError::font_discovery("the font task ended abnormally"));
  }
}

}  // namespace tolv::app_entry
