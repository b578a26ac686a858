/*
 * Checks how an expiry in Unix seconds is worked out from an access token, from a refresh response
 * and from a timestamp text. The refresh rules build on the other two: a response's own fields
 * come first, and the token's `exp` is the last resort. Input that can't be used gives an empty
 * result, not an error.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/base64.hpp"
#include "zarn_auth/token_expiry.hpp"

namespace tolv::zarn_auth {
namespace {

// The last part is no real signature, so the expiry is read without verifying one.
std::string jwt(std::string const& payload) { return "eyJhbGciOiJub25lIn0." + base64::encode_url(payload) + ".sig"; }

TEST(TokenExpiry, JwtExp) {
  EXPECT_EQ(access_token_expiry(jwt(R"({"exp":1700000000})")), 1700000000);
  EXPECT_EQ(access_token_expiry(jwt(R"({"exp":1.5})")), std::nullopt);
  EXPECT_EQ(access_token_expiry(jwt(R"({"exp":"1700000000"})")), std::nullopt);
  // One more than the largest int64_t, so it must be refused rather than wrap to a negative time.
  EXPECT_EQ(access_token_expiry(jwt(R"({"exp":9223372036854775808})")), std::nullopt);
  EXPECT_EQ(access_token_expiry(jwt(R"({"sub":1})")), std::nullopt);
  EXPECT_EQ(access_token_expiry("no-dots"), std::nullopt);
  EXPECT_EQ(access_token_expiry("a." + base64::encode(R"({"exp":12})")), std::nullopt);  // padded: not Base64url
  EXPECT_EQ(access_token_expiry("a.%%%"), std::nullopt);
}

TEST(TokenExpiry, RefreshRules) {
  constexpr int64_t now = 1'700'000'000;
  std::string token = jwt(R"({"exp":1800000000})");
  // expires_at wins over expires_in, which wins over the token. A numeric expires_at above
  // 10000000000 is taken as milliseconds: 1750000000123 becomes 1750000000.
  struct Case {
    char const* name;
    char const* expires_at;  // JSON text, or null for absent
    char const* expires_in;
    std::optional<int64_t> expected;
  } const cases[] = {
      {"ten digits", "1750000000", nullptr, 1750000000},
      {"thirteen digits are milliseconds", "1750000000123", nullptr, 1750000000},
      {"threshold itself is seconds", "10000000000", nullptr, 10000000000},
      {"digits as a string", "\"1750000000\"", nullptr, 1750000000},
      {"millisecond string", "\"+1750000000123\"", nullptr, 1750000000},
      {"rfc 3339 with offset", "\"2030-01-02T03:04:05+09:00\"", nullptr, 1893542400 + 3 * 3600 + 4 * 60 + 5 - 9 * 3600},
      {"rfc 3339 utc fraction", "\"1970-01-01T00:01:00.75Z\"", nullptr, 60},
      {"expires_in", nullptr, "3600", now + 3600},
      {"expires_in as string", "null", "\"3600\"", now + 3600},
      {"null falls to the token", "null", nullptr, 1800000000},
      {"fraction falls through", "1.5", "10", now + 10},
      {"boolean falls through", "true", nullptr, 1800000000},
      {"object falls through", "{}", "[1]", 1800000000},
      {"bad string falls through", "\"soon\"", "\"12a\"", 1800000000},
  };
  for (auto const& c : cases) {
    records::RefreshResponse response{token, "rt", std::nullopt, std::nullopt, std::nullopt};
    // A null pointer leaves the field absent, while the text "null" stores a JSON null; both fall
    // through.
    if (c.expires_at) response.expires_at = nlohmann::json::parse(c.expires_at);
    if (c.expires_in) response.expires_in = nlohmann::json::parse(c.expires_in);
    EXPECT_EQ(refresh_expiry(response, now), c.expected) << c.name;
  }
}

TEST(TokenExpiry, Rfc3339) {
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00Z"), 0);
  // A negative offset is added to reach UTC: 12:00 at -01:30 is 13:30, hence the 5400 s.
  EXPECT_EQ(parse_rfc3339("2000-02-29T12:00:00-01:30"), 951825600 + 5400);
  // 2001 has no 29 February. The cases after it lack an offset, lack digits after the point, name
  // month 13, or carry trailing text.
  EXPECT_EQ(parse_rfc3339("2001-02-29T12:00:00Z"), std::nullopt);
  EXPECT_EQ(parse_rfc3339("2030-01-02T03:04:05"), std::nullopt);
  EXPECT_EQ(parse_rfc3339("2030-01-02T03:04:05.Z"), std::nullopt);
  EXPECT_EQ(parse_rfc3339("2030-13-02T03:04:05Z"), std::nullopt);
  EXPECT_EQ(parse_rfc3339("2030-01-02T03:04:05Zx"), std::nullopt);
}

}  // namespace
}  // namespace tolv::zarn_auth
