/*
 * Serves data URLs from a process-wide store bounded by total URL size. A request first compares
 * the file's current metadata with the kept version; on a match the kept URL is answered,
 * otherwise the file is read, encoded and kept under the version that came with the read. One
 * mutex guards the store, but reading and encoding happen outside it, so two threads may both
 * encode the same file and the later one replaces the entry.
 */
#include "asset_resolver/image_versions.hpp"

#include <cstdint>
#include <list>
#include <mutex>
#include <new>
#include <unordered_map>

#include "support/base64.hpp"
#include "support/file_io.hpp"

namespace tolv::asset_resolver {
namespace {

// Enough for a few large photographs; the oldest used go first.
constexpr size_t kBudgetBytes = 96u << 20;

struct Version {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(Version const&) const = default;
};

Version version_of(struct stat const& s) {
  return Version{s.st_dev, s.st_ino, s.st_size,
                 static_cast<int64_t>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec};
}

struct Entry {
  std::string path;
  Version version;
  std::string url;
};

// Each path has one entry in order_ and one iterator to it in index_, and bytes_ is the sum of the
// kept URL lengths. All three change together under the mutex.
class Store {
 public:
  std::optional<std::string> find(std::string const& path, Version const& version) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(path);
    if (it == index_.end()) return std::nullopt;
    if (!(it->second->version == version)) {
      drop(it);
      return std::nullopt;
    }
    // Splicing moves the node without invalidating the iterator held in index_.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->url;
  }

  void keep(std::string const& path, Version const& version, std::string const& url) {
    // Without this, one oversized URL would empty the store and still not fit. Base64 grows data
    // by a third, so the 96 MiB budget corresponds to an image of about 72 MiB.
    if (url.size() > kBudgetBytes) return;
    std::lock_guard lock(mutex_);
    // The old entry goes first, so its size is not counted against the new one.
    if (auto it = index_.find(path); it != index_.end()) drop(it);
    while (!order_.empty() && bytes_ + url.size() > kBudgetBytes) drop(index_.find(order_.back().path));
    order_.push_front(Entry{path, version, url});
    index_.emplace(path, order_.begin());
    bytes_ += url.size();
  }

 private:
  using Index = std::unordered_map<std::string, std::list<Entry>::iterator>;

  // The caller holds the mutex. The size is taken off before the list node that holds the URL is
  // erased.
  void drop(Index::iterator it) {
    bytes_ -= it->second->url.size();
    order_.erase(it->second);
    index_.erase(it);
  }

  std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  Index index_;
  size_t bytes_ = 0;
};

Store& store() {
  static Store* kept = new Store();  // never destroyed: renders may still run while the process ends
  return *kept;
}

}  // namespace

std::optional<std::string> image_data_url(std::string const& path, std::string_view mime) {
  if (auto now = file_metadata(path); now && S_ISREG(now->st_mode)) {
    if (auto hit = store().find(path, version_of(*now))) return hit;
  }
  // A path whose metadata failed or is not a regular file also comes here, and the read decides
  // the outcome.
  auto file = read_regular_file(path);
  if (!file) return std::nullopt;
  try {
    std::string url = "data:";
    url += mime;
    url += ";base64,";
    url += base64::encode(file->bytes);
    // Keyed by the version read: a write during the read shows as a newer version next time.
    store().keep(path, version_of(file->metadata), url);
    return url;
  } catch (std::bad_alloc const&) {
    return std::nullopt;
  } catch (std::length_error const&) {
    return std::nullopt;
  }
}

}  // namespace tolv::asset_resolver
