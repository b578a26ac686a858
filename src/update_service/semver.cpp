/*
 * Parses version text into numbers and identifier lists, and orders two parsed versions.
 * parse_semver cuts the text from the back, build part first, then pre-release, so that three
 * plain numbers must remain; any malformed piece rejects the whole text. compare_semver goes the
 * other way, from the numbers to the build part, and stops at the first difference.
 */
#include "update_service/semver.hpp"

#include <algorithm>
#include <charconv>

namespace tolv::update_service {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// None for a leading zero ("01") or a value above the 64-bit range; "0" itself is accepted.
std::optional<uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_no_leading_zero) {
  std::vector<std::string> out;
  while (true) {
    size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    // Catches an empty list as well as "a..b" and "a.", where nothing is left after the last dot.
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
        return std::nullopt;
    if (numeric_no_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

// Digits are compared as text, so their length has no limit: "9" sorts before "10" because it is
// shorter. Leading zeros, which build identifiers may have, are dropped first, making "007" equal
// to "7".
int compare_identifier(std::string const& a, std::string const& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    std::string_view x = a, y = b;
    while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
    while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
  }
  if (an != bn) return an ? -1 : 1;  // numeric identifiers sort first
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_lists(std::vector<std::string> const& a, std::vector<std::string> const& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (int c = compare_identifier(a[i], b[i])) return c;
  // With equal common items the shorter list sorts first: "rc" before "rc.1".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  SemVer v;
  // The plus must be found before the dash, since build identifiers may hold dashes: in
  // "1.2.0+a-b" there is no pre-release.
  size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

int compare_semver(SemVer const& a, SemVer const& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;  // a release outranks its pre-releases
  if (int c = compare_lists(a.pre, b.pre)) return c;
  // Build parts count here, so "1.2.0+1" is newer than "1.2.0", and zero means that they match as
  // well.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_lists(a.build, b.build);
}

}  // namespace tolv::update_service
