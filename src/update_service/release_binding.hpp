#pragma once
// What a signature vouches for beyond the bytes: its trusted comment names the package's file, and the release's
// file name carries its version ("tolv-<version>-<target>.zip"). The manifest that offers a package is signed by
// nothing, so the version that names the install folder and decides "newer" is read from the signed name.
#include <string>
#include <string_view>

#include "support/expected.hpp"

namespace tolv::update_service {

// The file name of a release package for `target`.
std::string release_package_name(std::string_view version, std::string_view target);

// The version a package may be installed as, from the trusted comment of its verified signature: the comment's
// "file:" must be the last part of the address the manifest offered, that name a release package for `target`
// whose version is the offered one, and that version newer than the running one. Otherwise the reason.
Expected<std::string, std::string> signed_release_version(std::string_view trusted_comment, std::string_view url,
                                                          std::string_view offered_version,
                                                          std::string_view running_version,
                                                          std::string_view target);

}  // namespace tolv::update_service
