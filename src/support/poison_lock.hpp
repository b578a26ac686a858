#pragma once
// A mutex around a value that notices when a holder left by an exception. Such a holder may have left the value
// half-changed, so the lock is poisoned for good, and its policy says what happens next: end the process with the
// lock's message, or keep working and let the caller see `poisoned()`.
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <variant>

namespace tolv {

enum class PoisonPolicy {
  EndProcess,   // the next lock() prints the message and exits with status 101
  KeepWorking,  // lock() goes on; the guard reports the poisoning
};

template <class T = std::monostate>
class PoisonLock {
 public:
  // `message` is the fixed text printed when a poisoned EndProcess lock is taken ("open request mutex poisoned").
  explicit PoisonLock(std::string message, PoisonPolicy policy, T value = T{})
      : message_(std::move(message)), policy_(policy), value_(std::move(value)) {}
  PoisonLock(PoisonLock const&) = delete;
  PoisonLock& operator=(PoisonLock const&) = delete;

  class Guard {
   public:
    Guard(Guard const&) = delete;
    Guard& operator=(Guard const&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    // True when an earlier holder failed (KeepWorking locks only; an EndProcess lock never gets here).
    bool poisoned() const { return was_poisoned_; }

   private:
    friend class PoisonLock;
    explicit Guard(PoisonLock* owner)
        : owner_(owner), exceptions_at_entry_(std::uncaught_exceptions()), was_poisoned_(owner->poisoned_) {}
    PoisonLock* owner_;
    int exceptions_at_entry_;
    bool was_poisoned_;
  };

  Guard lock() {
    mutex_.lock();
    if (poisoned_ && policy_ == PoisonPolicy::EndProcess) {
      mutex_.unlock();
      std::fprintf(stderr, "%s\n", message_.c_str());
      std::fflush(nullptr);
      ::_exit(101);
    }
    return Guard(this);
  }

  bool is_poisoned() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return poisoned_;
  }
  std::string const& message() const { return message_; }

 private:
  mutable std::mutex mutex_;
  std::string message_;
  PoisonPolicy policy_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;
};

}  // namespace tolv
