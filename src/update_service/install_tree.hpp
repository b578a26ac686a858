#pragma once
// The per-user install tree that can update itself:
//   <root>/install.json              marker
//   <root>/versions/<version>/bin/tolv
//   <root>/current -> versions/<version>   (switched by one rename)
// A package (a zip) is unpacked into a staging folder next to the versions, checked, and only then put in place;
// any failure removes the staging folder and leaves `current` as it was.
#include <filesystem>
#include <string>
#include <string_view>

#include "support/expected.hpp"

namespace tolv::update_service {

inline constexpr char kCannotSelfUpdate[] =
    "this copy of Tolv is not installed per user (make install-user), so it cannot update itself; a copy installed "
    "by a package manager is updated by it";

// The tree that holds `executable` (normally /proc/self/exe), or kCannotSelfUpdate when it is not in such a tree
// or the tree is not writable (a program under /usr, a build folder).
Expected<std::filesystem::path, std::string> find_install_root(std::filesystem::path const& executable);

// Unpacks the package in the open file `package_fd` (read from its start, left open) as versions/<version> and
// points `current` at it. The previous version stays on disk.
Expected<void, std::string> install_package(std::filesystem::path const& root, std::string_view version,
                                            int package_fd);

// A file for a download into the tree, beside the versions: open for reading and writing, already unlinked, so
// nothing is left behind however the install ends.
Expected<int, std::string> open_download_file(std::filesystem::path const& root);

// The executable that `current` points to.
std::filesystem::path current_executable(std::filesystem::path const& root);

}  // namespace tolv::update_service
