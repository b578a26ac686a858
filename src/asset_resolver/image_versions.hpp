#pragma once
// Data URLs of local images kept per file version (path, device and inode, size, modification time), so a render
// of an unchanged document does not read and encode its images again. Shared by every window of the process.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolv::asset_resolver {

// The data URL of the image at the normalised `path` with the given MIME type: the kept one while the file's
// version is unchanged, else the file read and encoded again. None when it cannot be read or encoded.
std::optional<std::string> image_data_url(std::string const& path, std::string_view mime);

}  // namespace tolv::asset_resolver
