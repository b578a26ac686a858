/*
 * Checks how validate_service_url turns an address into its normal form or into an error text. A
 * table pairs inputs with one or the other, and each accepted result goes through a second time to
 * show that it no longer changes. The remaining tests cover the address used when none is given
 * and the built-in root certificates.
 */
#include <gtest/gtest.h>

#include "zarn_auth/service_config.hpp"
#include "zarn_auth/service_url.hpp"

namespace tolv::zarn_auth {
namespace {

struct UrlCase {
  char const* input;
  char const* expected;  // the normal form, or the message
};

TEST(ServiceUrl, NormalFormsAndMessages) {
  // Port 443 is dropped as the default of https while 8443 stays, and a user name with its
  // password is removed. A bare "?" or "#" is refused even with nothing after it.
  UrlCase const cases[] = {
      {" HTTPS://Zarn.EXAMPLE.com/// ", "https://zarn.example.com"},
      {"https://h.example:443", "https://h.example"},
      {"https://h.example:8443/", "https://h.example:8443"},
      {"https://h.example/v1//", "https://h.example/v1"},
      {"https://h////", "https://h"},
      {"https://user:pw@h.example/a", "https://h.example/a"},
      {"https://127.0.0.1:4443", "https://127.0.0.1:4443"},
      {"\u3000https://h.example\u00a0", "https://h.example"},
      {"http://h.example", "Zarn URL must use HTTPS."},
      {"ftp://h.example", "Zarn URL must use HTTPS."},
      {"https://h?", "Zarn URL must not include query strings or fragments."},
      {"https://h#", "Zarn URL must not include query strings or fragments."},
      {"https://h/?a=1", "Zarn URL must not include query strings or fragments."},
      {"not a url", "Invalid Zarn URL."},
      {"", "Invalid Zarn URL."},
      {"https://", "Invalid Zarn URL."},
  };
  for (auto const& c : cases) {
    // The second argument must not show up in any result: an empty input is an error, not a
    // request for the fallback.
    auto result = validate_service_url(std::string_view(c.input), "https://unused.example");
    std::string got = result ? *result : result.error().detail();
    EXPECT_EQ(got, c.expected) << c.input;
    if (result) {
      auto again = validate_service_url(std::string_view(*result), "https://unused.example");
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, *result) << "not idempotent: " << c.input;
    } else {
      EXPECT_EQ(result.error().kind(), AppError::Kind::AiUnavailable);
    }
  }
}

TEST(ServiceUrl, NoAddressValidatesTheConfiguredOne) {
  // Equality with the input also requires the built-in address to be in normal form already.
  auto result = validate_service_url(std::nullopt, default_zarn_url());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, default_zarn_url());
  auto fallback = validate_service_url(std::nullopt, "https://Fake.Example:8443/");
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(*fallback, "https://fake.example:8443");
}

TEST(ServiceUrl, EmbeddedRootsArePem) {
  EXPECT_NE(embedded_root_certificates().find("-----BEGIN CERTIFICATE-----"), std::string_view::npos);
}

}  // namespace
}  // namespace tolv::zarn_auth
