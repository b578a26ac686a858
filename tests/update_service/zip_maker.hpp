/*
 * Builds a zip archive in memory and returns its bytes as a string. Each listed entry becomes a
 * file, directory or link by its name and mode, and a failure to open, add or close is thrown. A
 * small ready-made package, optionally padded, goes through the same builder.
 */
#pragma once
// Small zip packages for the tests, written with libzip into memory.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace tolv::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  mode_t mode = S_IFREG | 0644;  // S_IFLNK for a symbolic link (data: its target)
};

inline std::string make_zip(std::vector<ZipEntry> const& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close drops the archive's reference to the source; this extra one keeps the buffer alive
  // for reading back.
  zip_source_keep(out);
  zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("zip_open_from_source");
  for (auto const& e : entries) {
    zip_int64_t index;
    if (e.name.ends_with("/")) {
      index = zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument leaves the bytes with the caller, and libzip reads them only in
      // zip_close, so `entries` must outlive that call.
      zip_source_t* s = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
      index = zip_file_add(zip, e.name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (index < 0) throw std::runtime_error("zip add " + e.name);
    // The Unix mode sits in the upper 16 bits: S_IFREG | 0644 is 0x81A4, stored as 0x81A40000.
    zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(e.mode) << 16);
  }
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close");
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  std::string bytes(static_cast<size_t>(size), '\0');
  zip_source_read(out, bytes.data(), size);
  zip_source_close(out);
  zip_source_free(out);
  return bytes;
}

inline std::string good_package(std::string const& marker = "new", size_t padding = 0) {
  // Bytes that do not compress, so the package is about `padding` bytes larger.
  std::string noise(padding, '\0');
  // A fixed non-zero seed gives the same bytes on each run; from zero, xorshift would yield only
  // zeros.
  uint64_t x = 88172645463325252ull;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  std::vector<ZipEntry> entries{{"bin/", "", S_IFDIR | 0755},
                                {"bin/tolv", "#!/bin/sh\necho " + marker + "\n", S_IFREG | 04755},
                                {"share/readme.txt", marker, S_IFREG | 0666}};
  if (padding) entries.push_back({"share/noise", noise});
  return make_zip(entries);
}

}  // namespace tolv::testing
