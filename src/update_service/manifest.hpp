#pragma once
// The release manifest ("latest.json") and what it offers the running program.
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.hpp"

namespace tolv::update_service {

struct UpdateOffer {
  std::string current_version;
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // Base64 of the .minisig file
};

// None: the manifest's version is not newer than `current_version`. An error: not a manifest, a bad version, or
// a newer release without a package for `target`.
Expected<std::optional<UpdateOffer>, std::string> read_manifest(std::string_view text,
                                                                std::string_view current_version,
                                                                std::string_view target);

}  // namespace tolv::update_service
