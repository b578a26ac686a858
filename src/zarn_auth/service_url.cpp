/*
 * Turns a given or configured service address into one canonical https string, and checks that
 * request addresses parse. Both entry points share the same libcurl parse; the base address is
 * then rebuilt from its host, port and path alone, so a user name or password in the input is
 * dropped. Nothing is kept between calls.
 */
#include "zarn_auth/service_url.hpp"

#include <curl/curl.h>
#include <memory>

#include "support/text.hpp"

namespace tolv::zarn_auth {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

AppError invalid_url() { return AppError::ai_unavailable("Invalid Zarn URL."); }

// A missing part and a libcurl error both give nullopt. The text is copied so that libcurl's
// buffer can be freed here.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// Parses an absolute URL of any scheme. Tabs and line breaks are dropped first, as a browser's URL parser does.
UrlHandle parse_absolute(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  UrlHandle url(curl_url());
  if (!url) return nullptr;
  if (curl_url_set(url.get(), CURLUPART_URL, cleaned.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) !=
      CURLUE_OK)
    return nullptr;
  return url;
}

void strip_trailing_slashes(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

}  // namespace

AppResult<std::string> validate_service_url(std::optional<std::string_view> address, std::string_view fallback) {
  std::string text(text::trim(address ? *address : fallback));
  strip_trailing_slashes(text);
  UrlHandle url = parse_absolute(text);
  if (!url) return unexpected(invalid_url());
  // curl keeps an empty query but drops a lone "#"; in an absolute https URL either character always starts one.
  if (text.find_first_of("?#") != std::string::npos)
    return unexpected(AppError::ai_unavailable("Zarn URL must not include query strings or fragments."));
  auto scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
  if (!scheme || text::ascii_lowercase(*scheme) != "https")
    return unexpected(AppError::ai_unavailable("Zarn URL must use HTTPS."));
  // A libcurl built without IDN support fails the punycode request; the host as written is then
  // used.
  auto host = url_part(url.get(), CURLUPART_HOST, CURLU_PUNYCODE);
  if (!host) host = url_part(url.get(), CURLUPART_HOST, 0);
  if (!host || host->empty()) return unexpected(invalid_url());
  std::string out = "https://" + text::ascii_lowercase(*host);
  if (auto port = url_part(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) out += ":" + *port;
  if (auto path = url_part(url.get(), CURLUPART_PATH, 0)) {
    strip_trailing_slashes(*path);
    out += *path;
  }
  return out;
}

AppResult<std::string> parse_request_address(std::string_view address) {
  UrlHandle url = parse_absolute(address);
  if (!url) return unexpected(invalid_url());
  return std::string(address);
}

}  // namespace tolv::zarn_auth
