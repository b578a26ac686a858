#pragma once
// A clipboard owner on an X connection of its own that sends its one target in parts (an INCR transfer), waiting
// `pause` before each part: a large selection from a slow or busy program.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace tolv::testing {

class SlowOwner {
 public:
  // `parts` parts of `part_size` bytes each; part i is filled with the letter 'a' + i % 26.
  SlowOwner(std::string target, size_t part_size, int parts, std::chrono::milliseconds pause);
  ~SlowOwner();
  bool ready() const { return ready_; }
  // What one whole transfer holds.
  std::string whole() const;
  SlowOwner(SlowOwner const&) = delete;
  SlowOwner& operator=(SlowOwner const&) = delete;

 private:
  void serve();

  std::string target_;
  size_t part_size_;
  int parts_;
  std::chrono::milliseconds pause_;
  void* display_ = nullptr;
  unsigned long window_ = 0;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tolv::testing
