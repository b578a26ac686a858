/*
 * Puts images beside a Markdown document and answers the Markdown reference to insert. Each
 * storing operation first validates the document, then opens its assets folder as a descriptor,
 * creates a file under a free name relative to that descriptor, fills it and closes it. Attaching
 * a file copies it only when it lies outside the document's folder; pasted and generated images
 * arrive as bytes and share store_image_bytes. Failures travel back as AppError values, and a file
 * that could not be completed is removed, though a newly made assets folder stays.
 */
#include "asset_resolver/local_images.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "asset_resolver/image_types.hpp"
#include "support/atomic_file.hpp"
#include "support/base64.hpp"
#include "support/extensions.hpp"
#include "support/file_io.hpp"
#include "support/path_keys.hpp"
#include "support/path_parts.hpp"
#include "support/text.hpp"

namespace tolv::asset_resolver {
namespace {

struct DocumentPlace {
  std::string path;    // normalised
  std::string folder;  // its parent
};

// Steps shared by every storing operation, in their order: normalise, Markdown test, metadata, read-only, folder.
AppResult<DocumentPlace> writable_document_place(std::string const& document_path) {
  auto normalized = normalize_path(document_path);
  if (!normalized) return unexpected(AppError::io(normalized.error()));
  if (!is_markdown_path(*normalized)) return unexpected(AppError::unsupported_document());
  auto meta = file_metadata(*normalized);
  if (!meta) return unexpected(std::move(meta).error());
  if (is_read_only(*normalized, *meta)) return unexpected(AppError::read_only());
  auto folder = parent_folder(*normalized);
  if (!folder || folder->empty()) return unexpected(AppError::missing_document_path());
  return DocumentPlace{std::move(*normalized), std::move(*folder)};
}

// Names taken from paths may be any bytes; one that is missing or not valid UTF-8 is replaced
// whole by the fallback.
std::string utf8_or(std::optional<std::string_view> part, std::string_view fallback) {
  if (!part || !text::is_valid_utf8(*part)) return std::string(fallback);
  return std::string(*part);
}

// Number 0 means no suffix: "cat" and "png" give "cat.png", then "cat-1.png", "cat-2.png" and so
// on.
std::string candidate_name(std::string_view stem, std::string_view extension, unsigned number) {
  std::string name(stem);
  if (number > 0) name += "-" + std::to_string(number);
  name += '.';
  name += extension;
  return name;
}

bool entry_exists(std::string const& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The document's assets folder, opened from the document's folder without following a link: a link there (or
// anything else that would lead out of the document's folder) is refused, and every file is made inside this one.
struct AssetsFolder {
  int fd = -1;
  std::string path;
  AssetsFolder() = default;
  // The source is left with -1, so the descriptor is closed once, by the last holder. Declaring
  // this move also removes copying.
  AssetsFolder(AssetsFolder&& other) noexcept : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {}
  AssetsFolder& operator=(AssetsFolder&&) = delete;
  ~AssetsFolder() {
    if (fd >= 0) ::close(fd);
  }
};

// Nothing here closes fd by itself: whoever receives a NewFile must finish it with either
// close_new_file or discard.
struct NewFile {
  int fd = -1;
  int folder = -1;  // the assets folder's descriptor, owned by its AssetsFolder
  std::string name;
  std::string path;
};

// The free-name rule with an exclusive create, so a name taken in between moves on to the next number. The
// exclusive create never follows a link either.
AppResult<NewFile> create_free_file(AssetsFolder const& folder, std::string_view stem, std::string_view extension,
                                    mode_t mode) {
  for (unsigned number = 0;; ++number) {
    std::string name = candidate_name(stem, extension, number);
    struct stat st {};
    // This look follows links, so a dangling link seems free here; the exclusive create below then
    // fails with EEXIST and the loop tries the next number.
    if (::fstatat(folder.fd, name.c_str(), &st, 0) == 0) continue;
    int fd = ::openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return NewFile{fd, folder.fd, name, join_path(folder.path, name)};
    // Only a taken name is worth another try; other errors, such as a full disk or missing
    // permission, would repeat for every number.
    if (errno != EEXIST) return unexpected(AppError::io_errno(errno));
  }
}

// A single write may take only part of the data, so the loop continues with the rest, and a call
// interrupted by a signal is repeated. The error is the bare errno, which lets the caller clean up
// before building an AppError.
Expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// A failed copy or write removes its own half-written file; nothing else is ever deleted.
AppError discard(NewFile& file, int err) {
  ::close(file.fd);
  ::unlinkat(file.folder, file.name.c_str(), 0);
  // The caller's err is used because close and unlinkat may have overwritten errno.
  return AppError::io_errno(err);
}

// Some file systems report a failed write only at close, so a failure here counts as a failed
// store and the file is removed. The descriptor must not be used or closed again afterwards,
// whatever the result.
AppResult<void> close_new_file(NewFile& file) {
  if (::close(file.fd) != 0) {
    int err = errno;
    ::unlinkat(file.folder, file.name.c_str(), 0);
    return unexpected(AppError::io_errno(err));
  }
  return {};
}

AppResult<AssetsFolder> open_assets_dir(DocumentPlace const& place) {
  std::string assets = document_assets_dir(place.path, place.folder);
  // Only the last component is used from here on, relative to the opened document folder, so
  // creating and opening act on the same folder even if its path is renamed in between.
  std::string name(file_name(assets).value_or(""));
  int folder = open_folder_without_links(place.folder);
  if (folder < 0) {
    // These errors mean that the path is not a plain chain of folders, and are reported as leaving
    // the document's folder rather than as an input/output failure.
    if (errno == ELOOP || errno == ENOTDIR || errno == EINVAL) return unexpected(AppError::outside_document_folder());
    return unexpected(AppError::io_errno(errno));
  }
  // An existing entry is fine at this point; the open that follows decides whether it is a real
  // folder. The mode is narrowed by the process umask.
  int made = ::mkdirat(folder, name.c_str(), 0777);
  int err = made == 0 ? 0 : errno;
  AssetsFolder out;
  out.path = std::move(assets);
  if (err == 0 || err == EEXIST) {
    // O_DIRECTORY with O_NOFOLLOW: a link (to a folder or not) fails with ENOTDIR, a plain file too.
    out.fd = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    err = out.fd >= 0 ? 0 : errno;
  }
  ::close(folder);
  if (err == 0) return out;
  struct stat st {};
  // A link and a plain file both gave ENOTDIR, so the entry is looked at once more, without
  // following it, just to choose the error. Access has already been refused by then.
  if (err == ENOTDIR && ::fstatat(AT_FDCWD, out.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return unexpected(AppError::outside_document_folder());
  return unexpected(AppError::io_errno(err));
}

AppResult<std::string> copy_into(std::string const& source, AssetsFolder const& folder, std::string_view stem,
                                 std::string_view extension) {
  // O_NONBLOCK keeps the open from waiting for a writer when the source is a named pipe, and
  // O_NOCTTY keeps a terminal from becoming the controlling one. The type is then checked on the
  // descriptor, so the file tested is the file read.
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return unexpected(AppError::io_errno(errno));
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    int err = errno;
    ::close(in);
    return unexpected(AppError::io_errno(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return unexpected(S_ISDIR(st.st_mode) ? AppError::io_errno(EISDIR) : AppError::io("not a regular file"));
  }
  // The copy takes the source's permission bits, less the umask; set-user-id, set-group-id and
  // sticky bits are masked off. It is created only after the source has proved to be a regular
  // file, so a bad source leaves no empty file.
  auto target = create_free_file(folder, stem, extension, st.st_mode & 0777);
  if (!target) {
    ::close(in);
    return unexpected(std::move(target).error());
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may change errno.
      int err = errno;
      ::close(in);
      return unexpected(discard(*target, err));
    }
    if (n == 0) break;
    if (auto written = write_all(target->fd, std::string_view(buffer, static_cast<size_t>(n))); !written) {
      ::close(in);
      return unexpected(discard(*target, written.error()));
    }
  }
  ::close(in);
  if (auto closed = close_new_file(*target); !closed) return unexpected(std::move(closed).error());
  return std::move(target->path);
}

}  // namespace

// Escapes just what would end the reference early: a closing bracket in the alt text gets a
// backslash, while spaces and closing parentheses in the path are percent-encoded. For example,
// "img/my pic.png" becomes "./img/my%20pic.png".
std::string format_image_reference(std::string_view alt_text, std::string_view relative_path) {
  std::string out = "![";
  for (char c : alt_text) {
    if (c == ']') out += '\\';
    out += c;
  }
  out += "](";
  // A path that already starts with a dot, such as "../a.png" or ".hidden/a.png", gets no "./" in
  // front.
  std::string reference = relative_path.starts_with('.') ? std::string() : std::string("./");
  reference += relative_path;
  for (char c : reference) {
    if (c == ' ')
      out += "%20";
    else if (c == ')')
      out += "%29";
    else
      out += c;
  }
  out += ')';
  return out;
}

// The document "notes.md" in "/docs" gets "/docs/notes.assets".
std::string document_assets_dir(std::string_view document_path, std::string_view document_folder) {
  return join_path(document_folder, utf8_or(file_stem(document_path), "document") + ".assets");
}

// The answer holds only for the moment of the check, since nothing is created or reserved. Storing
// uses create_free_file instead, which claims the name as it finds it.
std::string free_image_path(std::string_view folder, std::string_view stem, std::string_view extension) {
  for (unsigned number = 0;; ++number) {
    std::string path = join_path(folder, candidate_name(stem, extension, number));
    if (!entry_exists(path)) return path;
  }
}

// For example, "my_cat-2.png" gives "my cat 2".
std::string default_image_alt_text(std::string_view image_path) {
  std::string alt = utf8_or(file_stem(image_path), "image");
  for (char& c : alt)
    if (c == '-' || c == '_') c = ' ';
  return alt;
}

AppResult<records::ImageInsertResult> attach_image_file(std::string const& document_path,
                                                        std::string const& image_path,
                                                        std::optional<std::string> const& alt_text) {
  auto place = writable_document_place(document_path);
  if (!place) return unexpected(std::move(place).error());
  auto image = normalize_path(image_path);
  if (!image) return unexpected(AppError::io(image.error()));
  if (!image_mime_type(*image)) return unexpected(AppError::unsupported_image());
  // A given alt text is used even when it is empty; only an absent one is derived from the file
  // name.
  std::string alt = alt_text ? *alt_text : default_image_alt_text(*image);

  // An image already below the document's folder is referenced where it is. The empty second field
  // tells the caller that no copy was made, and returning before open_assets_dir avoids creating
  // an unneeded folder.
  if (starts_with_components(*image, place->folder)) {
    std::string relative = display_path(relative_to(*image, place->folder));
    return records::ImageInsertResult{format_image_reference(alt, relative), std::nullopt};
  }

  auto assets = open_assets_dir(*place);
  if (!assets) return unexpected(std::move(assets).error());
  auto ext = extension(*image);
  // The copy keeps the extension as spelled in the source, so "A.JPEG" does not become "A.jpg".
  auto copied = copy_into(*image, *assets, utf8_or(file_stem(*image), "image"), ext ? *ext : std::string_view());
  if (!copied) return unexpected(std::move(copied).error());
  std::string relative = display_path(relative_to(*copied, place->folder));
  return records::ImageInsertResult{format_image_reference(alt, relative), display_path(*copied)};
}

// The bytes are written as given, so tests of their type belong to the callers, before this call.
AppResult<records::ImageInsertResult> store_image_bytes(std::string const& document_path, std::string_view stem,
                                                        std::string_view extension, std::string const& alt_text,
                                                        std::string_view bytes) {
  auto place = writable_document_place(document_path);
  if (!place) return unexpected(std::move(place).error());
  auto assets = open_assets_dir(*place);
  if (!assets) return unexpected(std::move(assets).error());
  auto target = create_free_file(*assets, stem, extension, 0666);
  if (!target) return unexpected(std::move(target).error());
  if (auto written = write_all(target->fd, bytes); !written) return unexpected(discard(*target, written.error()));
  if (auto closed = close_new_file(*target); !closed) return unexpected(std::move(closed).error());
  std::string relative = display_path(relative_to(target->path, place->folder));
  return records::ImageInsertResult{format_image_reference(alt_text, relative), display_path(target->path)};
}

AppResult<records::ImageInsertResult> save_pasted_image(std::string const& document_path, std::string_view mime,
                                                        std::string_view data_url) {
  auto ext = image_extension_for_mime(mime);
  // The extension lookup ignores case but the second test does not, so only the exact lower-case
  // MIME text passes.
  if (!ext || !is_supported_image_mime(mime)) return unexpected(AppError::unsupported_image());
  std::string prefix = "data:" + std::string(mime) + ";base64,";
  // The header may differ in case but must otherwise match the stated type, with no extra
  // parameters; the payload starts right after it.
  if (!text::ascii_istarts_with(data_url, prefix)) return unexpected(AppError::unsupported_image());
  auto bytes = base64::decode(data_url.substr(prefix.size()));
  if (!bytes) return unexpected(AppError::unsupported_image());
  return store_image_bytes(document_path, "pasted-image", *ext, "Pasted image", *bytes);
}

AppResult<records::ImageInsertResult> save_generated_image(std::string const& document_path, std::string_view mime,
                                                           std::string_view bytes, std::string const& alt_text) {
  auto ext = generated_image_extension(mime);
  // The whole image is decoded before the document is looked at, so damaged bytes, a GIF or a
  // mismatched type leave no folder or file behind.
  if (!ext || !image_bytes_match_mime(mime, bytes)) return unexpected(AppError::unsupported_image());
  return store_image_bytes(document_path, "generated-image", *ext, alt_text, bytes);
}

}  // namespace tolv::asset_resolver
