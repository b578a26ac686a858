#pragma once
// A per-parse bump allocator for the Markdown and HTML parsers.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tolv::markdown_renderer {

// Memory for one parse: bump allocation, nothing freed until the arena goes. The parsers make and drop many
// small objects per node, and the general allocator spends much of a parse on them.
class BumpArena {
 public:
  BumpArena() = default;
  BumpArena(BumpArena const&) = delete;
  BumpArena& operator=(BumpArena const&) = delete;
  ~BumpArena() {
    // Standard blocks stay with the thread for its next conversion: fresh pages are costly to fault in.
    auto& spare = spare_blocks();
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (block_sizes_[i] == kBlockSize && spare.size() < kMaxSpareBlocks) spare.push_back(blocks_[i]);
      else std::free(blocks_[i]);
    }
  }

  void* allocate(size_t size, bool zeroed) {
    size_t need = round_up(size) + kHeader;
    if (need < size) return nullptr;
    if (need > left_) {
      size_t block_size = std::max(need, kBlockSize);
      void* block = nullptr;
      auto& spare = spare_blocks();
      if (block_size == kBlockSize && !spare.empty()) {
        block = spare.back();
        spare.pop_back();
      } else {
        block = std::malloc(block_size);
      }
      if (!block) return nullptr;
      blocks_.push_back(block);
      block_sizes_.push_back(block_size);
      next_ = static_cast<char*>(block);
      left_ = block_size;
    }
    char* header = next_;
    next_ += need;
    left_ -= need;
    std::memcpy(header, &size, sizeof size);
    if (zeroed) std::memset(header + kHeader, 0, size);
    return header + kHeader;
  }

  void* reallocate(void* ptr, size_t size) {
    if (!ptr) return allocate(size, false);
    char* header = static_cast<char*>(ptr) - kHeader;
    size_t old = 0;
    std::memcpy(&old, header, sizeof old);
    if (size <= old) return ptr;
    // The newest allocation grows in place when its block has room.
    size_t old_end = round_up(old);
    size_t grow = round_up(size) - old_end;
    if (static_cast<char*>(ptr) + old_end == next_ && grow <= left_) {
      next_ += grow;
      left_ -= grow;
      std::memcpy(header, &size, sizeof size);
      return ptr;
    }
    void* moved = allocate(size, false);
    if (moved) std::memcpy(moved, ptr, old);
    return moved;
  }

 private:
  static constexpr size_t kHeader = 16;
  static constexpr size_t kBlockSize = size_t{1} << 20;
  static constexpr size_t kMaxSpareBlocks = 8;
  static size_t round_up(size_t n) { return (n + 15) & ~size_t{15}; }

  struct SpareBlocks : std::vector<void*> {
    ~SpareBlocks() {
      for (void* block : *this) std::free(block);
    }
  };
  static SpareBlocks& spare_blocks() {
    thread_local SpareBlocks spare;
    return spare;
  }

  std::vector<void*> blocks_;
  std::vector<size_t> block_sizes_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

}  // namespace tolv::markdown_renderer
