/*
 * Works out, in Unix seconds, when an access token runs out, from the loosely typed values a
 * service answer may carry. A refresh answer is tried field by field, from the most direct to the
 * least, and each reader returns none for input it cannot take whole, which lets the next source
 * have its turn. The last resort decodes the token's own payload. The functions share no state and
 * can be called in any order.
 */
#include "zarn_auth/token_expiry.hpp"

#include <charconv>
#include <limits>
#include <string>

#include "records/json.hpp"
#include "support/base64.hpp"

namespace tolv::zarn_auth {

namespace {

// Read as seconds this value falls in the year 2286, read as milliseconds in April 1970, so a
// present-day time lands clearly on one side: 1,900,000,000 stays as it is, 1,900,000,000,000 is
// divided by 1000.
constexpr int64_t kMillisecondThreshold = 10'000'000'000;

std::optional<int64_t> integer_of(nlohmann::json const& value) {
  // Tested first because is_number_integer() is also true for unsigned values; a number above the
  // int64_t maximum would otherwise turn negative. Floating-point numbers such as 1.9e9 give none.
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

// An optional sign, then ASCII digits only, fitting 64 bits.
std::optional<int64_t> decimal_of(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A sign alone is no number.
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes a minus but no plus, so the sign is taken off above and only a minus is put
  // back: "+15" is parsed as "15". Parsing with the minus in place also lets the lowest int64_t
  // value through.
  std::string digits = negative ? "-" + std::string(text) : std::string(text);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> integer_or_decimal(nlohmann::json const& value) {
  if (value.is_string()) return decimal_of(value.get_ref<std::string const&>());
  return integer_of(value);
}

bool digits(std::string_view text, size_t pos, size_t count, int& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388
  // + 135080 - 719468 = 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::optional<int64_t> parse_rfc3339(std::string_view t) {
  int year, month, day, hour, minute, second;
  // The size test must stay ahead of the direct indexing: 20 characters is the shortest full form,
  // "2030-01-02T03:04:05Z".
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !digits(t, 11, 2, hour) ||
      t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' || !digits(t, 17, 2, second))
    return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  int month_days = kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
  // A leap second (60) is read as the last second of its minute.
  if (day > month_days || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  if (second == 60) second = 59;
  size_t pos = 19;
  // Fraction digits are skipped, not rounded, but a point needs at least one digit after it.
  if (pos < t.size() && t[pos] == '.') {
    size_t start = ++pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  if (pos >= t.size()) return std::nullopt;
  int64_t offset = 0;
  if (t[pos] == 'Z' || t[pos] == 'z') {
    ++pos;
  } else if (t[pos] == '+' || t[pos] == '-') {
    int oh, om;
    if (!digits(t, pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' || !digits(t, pos + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    // Local time is ahead of UTC for a plus sign, hence the subtraction below: 03:04:05+09:00 is
    // 18:04:05 UTC on the day before.
    offset = (oh * 3600 + om * 60) * (t[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;
  int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::optional<int64_t> access_token_expiry(std::string_view token) {
  size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(first + 1);
  // Without a second dot, find gives npos and the whole rest is taken as the payload.
  payload = payload.substr(0, payload.find('.'));
  auto bytes = base64::decode_url(payload);
  if (!bytes) return std::nullopt;
  auto value = records::parse_json_text(*bytes);
  if (!value || !value->is_object()) return std::nullopt;
  auto exp = value->find("exp");
  if (exp == value->end()) return std::nullopt;
  return integer_of(*exp);
}

std::optional<int64_t> refresh_expiry(records::RefreshResponse const& response, int64_t now) {
  if (response.expires_at) {
    if (auto value = integer_or_decimal(*response.expires_at))
      return *value > kMillisecondThreshold ? *value / 1000 : *value;
    if (response.expires_at->is_string()) {
      if (auto instant = parse_rfc3339(response.expires_at->get_ref<std::string const&>())) return instant;
    }
  }
  if (response.expires_in) {
    if (auto seconds = integer_or_decimal(*response.expires_in)) {
      int64_t sum = 0;
      // A sum that does not fit 64 bits is dropped, and the token's own "exp" decides.
      if (!__builtin_add_overflow(now, *seconds, &sum)) return sum;
    }
  }
  return access_token_expiry(response.access_token);
}

}  // namespace tolv::zarn_auth
