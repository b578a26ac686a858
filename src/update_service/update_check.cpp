/*
 * Tries the configured endpoints one after another until one gives a usable answer, which may also
 * be that there is no update. A failed request, a status outside 2xx or an unreadable manifest
 * moves on to the next, and the last such error is reported when none is left.
 */
#include "update_service/update_check.hpp"

#include "update_service/http_fetch.hpp"

namespace tolv::update_service {

Expected<std::optional<UpdateOffer>, std::string> check_for_update(UpdateConfig const& config) {
  if (config.endpoints.empty()) return unexpected(std::string("no update endpoint is configured"));
  std::string last_error = "no update endpoint answered";
  for (auto const& endpoint : config.endpoints) {
    auto response = https_get(config, endpoint, "application/json", config.max_manifest_bytes, config.manifest_timeout);
    if (!response) {
      last_error = response.error();
      continue;
    }
    // Tested before the 2xx range, which includes 204: that answer has no body to parse, and it
    // ends the search.
    if (response->status == 204) return std::optional<UpdateOffer>();
    if (response->status < 200 || response->status > 299) {
      last_error = endpoint + " answered status " + std::to_string(response->status);
      continue;
    }
    auto offer = read_manifest(response->body, config.current_version, config.target);
    if (!offer) {
      last_error = offer.error();
      continue;
    }
    return offer;
  }
  return unexpected(last_error);
}

}  // namespace tolv::update_service
