/*
 * A mutex-guarded map with a size limit, whose get hands out copies that stay valid after the lock
 * is released, and a small main that tries it.
 */
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app {

template <class K, class V>
class Cache {
 public:
  explicit Cache(std::size_t limit = 64) : limit_(limit) {}
  virtual ~Cache() = default;

  std::optional<V> get(K const& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = items_.find(key); it != items_.end()) return it->second;
    return std::nullopt;
  }

  void put(K key, V value) {
    std::lock_guard lock(mutex_);
    // Drops the smallest key, not the oldest entry, since std::map is ordered by key; at the limit
    // this happens even when the key is already present.
    if (items_.size() >= limit_) items_.erase(items_.begin());
    items_.insert_or_assign(std::move(key), std::move(value));
  }

 private:
  std::size_t limit_;
  // Mutable so that the const get can lock it.
  mutable std::mutex mutex_;
  std::map<K, V> items_;
};

constexpr int answer() noexcept { return 42; }

}  // namespace app

int main() {
  auto cache = std::make_unique<app::Cache<std::string, int>>(8);
  cache->put("a", app::answer());
  auto lambda = [&](int x) -> bool { return x % 2 == 0; };
  const char* raw = R"(raw "string")";
  return lambda(cache->get("a").value_or(0)) && raw != nullptr ? 0 : 1;
}
