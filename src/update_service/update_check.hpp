#pragma once
// Asking the endpoints for the release manifest, in order.
#include <optional>
#include <string>

#include "support/expected.hpp"
#include "update_service/manifest.hpp"
#include "update_service/update_config.hpp"

namespace tolv::update_service {

// None: no update (a 204, or a release that is not newer). An error when no endpoint gave a readable manifest.
Expected<std::optional<UpdateOffer>, std::string> check_for_update(UpdateConfig const& config);

}  // namespace tolv::update_service
