#pragma once
// A clipboard owner on an X connection of its own that takes the clipboard and never answers a request.
namespace tolv::testing {

class SilentOwner {
 public:
  SilentOwner();
  ~SilentOwner();
  bool ready() const { return display_ != nullptr; }
  SilentOwner(SilentOwner const&) = delete;
  SilentOwner& operator=(SilentOwner const&) = delete;

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace tolv::testing
