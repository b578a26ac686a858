/*
 * Finds the per-user install tree of an executable and installs a zip package into it as a new
 * version. install_package checks the package's first bytes and the version name, has unpack write
 * the entries into a fresh staging folder, renames that folder to its version name and last
 * switches the `current` link. This order keeps `current` on a complete folder throughout.
 * Failures before the folder is renamed remove the staging folder, and a failed switch removes the
 * new version folder.
 */
#include "update_service/install_tree.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace tolv::update_service {

namespace fs = std::filesystem;

namespace {

// Limit for the sum of all unpacked file sizes, 2 GiB.
constexpr uint64_t kMaxUnpacked = 2ull << 30;

// zip_discard closes the archive without writing anything back; the package is only read.
struct ZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// A relative name of plain components only: no absolute path, "..", ".", empty part or backslash.
bool safe_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  // One trailing slash marks a folder and is dropped before the check. "bin/" is checked as "bin",
  // while "bin//" leaves "bin/", whose empty last part is refused.
  if (name.back() == '/') name.remove_suffix(1);
  while (true) {
    size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

// The version becomes a folder name, so no slash may occur in it. Refusing a leading dot rules out
// "." and ".." and keeps versions apart from the ".staging-" and ".download-" names. "1.4.0-rc.1"
// passes, "1/2" does not.
bool safe_version(std::string_view v) {
  if (v.empty() || v.front() == '.' || v.size() > 128) return false;
  for (char c : v)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
          c == '+'))
      return false;
  return true;
}

// Creates a folder for each slash in the name: "share/doc/a.md" gives share, then share/doc. An
// existing folder is fine, but mkdir reports EEXIST for a file or link as well, so lstat checks
// what is really there without following a link.
bool make_parents(fs::path const& staging, std::string_view name) {
  size_t pos = 0;
  while ((pos = name.find('/', pos)) != std::string_view::npos) {
    fs::path dir = staging / std::string(name.substr(0, pos));
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    ++pos;
  }
  return true;
}

// Works for folders only, since O_DIRECTORY makes open fail on anything else.
bool fsync_path(fs::path const& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Writes the entries in archive order and stops at the first bad one. What was written until then
// stays in staging, which the caller removes.
Expected<void, std::string> unpack(zip_t* zip, fs::path const& staging) {
  auto fail = [](std::string why) { return unexpected("the update package " + why); };
  zip_int64_t count = zip_get_num_entries(zip, 0);
  uint64_t unpacked = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    char const* raw_name = zip_get_name(zip, i, ZIP_FL_ENC_RAW);
    if (!raw_name) return fail("has an unreadable entry");
    std::string name = raw_name;
    if (!safe_name(name)) return fail("has an entry outside its folder: " + name);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, i, 0, &opsys, &attributes) != 0) return fail("has unreadable entries");
    // For an entry made on Unix the upper 16 bits hold the file mode: 0x81ED0000 gives 0100755, a
    // regular file with mode 0755. Entries of other systems get 0, skip the type check and are
    // written as 0644.
    mode_t mode = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
    bool is_dir = name.back() == '/';
    if (mode != 0) {
      // The type in the mode must agree with the trailing slash. Links and devices fail here, so
      // no later entry can be written through a link from the package.
      if (S_ISDIR(mode) != is_dir || (!S_ISDIR(mode) && !S_ISREG(mode)))
        return fail("has an entry that is not a plain file or folder: " + name);
    }
    if (!make_parents(staging, name)) return fail("could not be unpacked");
    if (is_dir) {
      fs::path dir = staging / name;
      // The name ends in a slash, so make_parents has already created this folder and EEXIST is
      // the usual result.
      if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return fail("could not be unpacked");
      continue;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return fail("has unreadable entries");
    // Subtracting avoids an overflow that adding a huge declared size could cause. unpacked stays
    // at or below the limit, so the difference cannot wrap.
    if (st.size > kMaxUnpacked - unpacked) return fail("is too large when unpacked");
    std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(zip, i, 0));
    if (!in) return fail("has an entry that cannot be read: " + name);
    fs::path target = staging / name;
    mode_t file_mode = (mode & 0111) ? 0755 : 0644;  // never setuid or group/world writable
    // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode);
    if (fd < 0) return fail("could not be unpacked: " + name);
    char buffer[64 * 1024];
    uint64_t written = 0;
    bool ok = true;
    while (true) {
      zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      written += static_cast<uint64_t>(n);
      // The limit was checked against the declared size, so data beyond it ends the entry. A short
      // write counts as a failure too.
      if (written > st.size || ::write(fd, buffer, static_cast<size_t>(n)) != n) {
        ok = false;
        break;
      }
    }
    // fchmod restores the permission bits that the umask took away at open: with umask 077, a 0755
    // file would otherwise stay 0700.
    ok = ok && written == st.size && ::fchmod(fd, file_mode) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) return fail("has a damaged entry: " + name);
    unpacked += written;
  }
  struct stat exe {};
  fs::path program = staging / "bin" / "tolv";
  // Without a regular, executable program the package must not become current. lstat keeps a link
  // from counting as one.
  if (::lstat(program.c_str(), &exe) != 0 || !S_ISREG(exe.st_mode) || !(exe.st_mode & S_IXUSR))
    return fail("has no program bin/tolv");
  return {};
}

}  // namespace

// canonical resolves links, so a start through `current` still yields the real version folder. For
// /home/u/tolv/versions/1.2.0/bin/tolv, four steps up give /home/u/tolv. A missing marker or an
// unwritable folder gives the same error as a wrong layout.
Expected<fs::path, std::string> find_install_root(fs::path const& executable) {
  std::error_code ec;
  fs::path exe = fs::canonical(executable, ec);
  if (ec) return unexpected(std::string(kCannotSelfUpdate));
  // <root>/versions/<version>/bin/tolv
  fs::path root = exe.parent_path().parent_path().parent_path().parent_path();
  if (exe.parent_path().filename() != "bin" || exe.parent_path().parent_path().parent_path().filename() != "versions" ||
      !fs::is_regular_file(root / "install.json", ec) || ::access(root.c_str(), W_OK) != 0 ||
      ::access((root / "versions").c_str(), W_OK) != 0)
    return unexpected(std::string(kCannotSelfUpdate));
  return root;
}

// The path runs through the link, so after an install it leads to the new version.
fs::path current_executable(fs::path const& root) { return root / "current" / "bin" / "tolv"; }

Expected<int, std::string> open_download_file(fs::path const& root) {
  std::string pattern = (root / "versions" / ".download-XXXXXX").string();
  // mkostemp writes the chosen name into pattern, which unlink then needs. The open descriptor
  // keeps the file alive, and the caller has to close it.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return unexpected("the update could not be downloaded: " + std::string(std::strerror(errno)));
  ::unlink(pattern.c_str());
  return fd;
}

Expected<void, std::string> install_package(fs::path const& root, std::string_view version, int package_fd) {
  char magic[4] = {};
  if (::pread(package_fd, magic, 4, 0) != 4 || std::string_view(magic, 4) != std::string_view("PK\x03\x04", 4))
    return unexpected(std::string("unsupported update package kind"));
  if (!safe_version(version)) return unexpected("the update version cannot name a folder: " + std::string(version));
  fs::path versions = root / "versions";
  std::string pattern = (versions / ".staging-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return unexpected("the update could not be staged: " + std::string(std::strerror(errno)));
  fs::path staging = pattern;
  auto cleanup = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };

  // The zip reads its own descriptor of the same open file, which it closes.
  int own_fd = ::fcntl(package_fd, F_DUPFD_CLOEXEC, 0);
  int error = 0;
  std::unique_ptr<zip_t, ZipClose> zip(own_fd >= 0 ? zip_fdopen(own_fd, ZIP_CHECKCONS, &error) : nullptr);
  if (!zip) {
    // zip_fdopen takes the descriptor over only on success, so after a failure it must be closed
    // here.
    if (own_fd >= 0) ::close(own_fd);
    cleanup();
    return unexpected(std::string("the update package is not a readable zip"));
  }
  if (auto unpacked = unpack(zip.get(), staging); !unpacked) {
    cleanup();
    return unpacked;
  }
  zip.reset();

  fs::path destination = versions / std::string(version);
  std::error_code ec;
  fs::path current_target = fs::read_symlink(root / "current", ec);
  // This has to come before remove_all below, which would otherwise delete the folder that
  // `current` points to.
  if (!ec && current_target.filename() == std::string(version)) {
    cleanup();
    return unexpected("version " + std::string(version) + " is already installed");
  }
  fs::remove_all(destination, ec);  // a leftover of an earlier attempt that never became current
  fs::path link = root / "current.new";
  // symlink fails when the name exists, so a link left by an interrupted install is removed first.
  fs::remove(link, ec);
  // Staging lies beside the versions, so the rename stays within one file system and moves the
  // whole folder in one step.
  if (!fsync_path(staging) || ::rename(staging.c_str(), destination.c_str()) != 0) {
    cleanup();
    return unexpected(std::string("the update could not be put in place"));
  }
  fs::path relative = fs::path("versions") / std::string(version);
  // The new link gets a temporary name and is then renamed over `current`, so there is no moment
  // without a `current`. Its target is relative to the root and still holds if the tree is moved.
  if (::symlink(relative.c_str(), link.c_str()) != 0 || ::rename(link.c_str(), (root / "current").c_str()) != 0) {
    fs::remove(link, ec);
    fs::remove_all(destination, ec);
    return unexpected(std::string("the update could not be made current"));
  }
  // The switch has already taken effect, so a failed sync does not turn the install into an error.
  fsync_path(root);
  return {};
}

}  // namespace tolv::update_service
