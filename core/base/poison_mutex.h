// A mutex that owns the value it guards and remembers a holder that unwound.
// A thread that leaves with an exception while holding the lock may have left
// the value half changed, so the mutex is marked poisoned and every later
// lock stops with an InternalError naming the lock, as a broken invariant
// should, instead of serving the half-changed value.
//
//   PoisonMutex<std::vector<Entry>> cache{"rate cache mutex poisoned"};
//   auto entries = cache.lock();   // throws InternalError once poisoned
//   entries->push_back(entry);
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vc {

// An unrecoverable internal error: a broken invariant of the engine, never an
// outcome of bad input. It unwinds to the operation's edge, which fails.
class InternalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

template <typename T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner) : owner_(&owner), exceptions_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    int exceptions_;  // in flight when the lock was taken
  };

  template <typename... Args>
  explicit PoisonMutex(std::string poisoned_text, Args&&... args)
      : poisoned_text_(std::move(poisoned_text)), value_(std::forward<Args>(args)...) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Waits for the lock. Throws InternalError with the poisoned text when an
  // earlier holder unwound.
  [[nodiscard]] Guard lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      throw InternalError(poisoned_text_);
    }
    return Guard(*this);
  }

  struct TakenOver {
    Guard guard;
    bool was_poisoned;
  };

  // Waits for the lock and serves it even when poisoned, for a caller that
  // must go on regardless (a last checkpoint); the mark stays.
  [[nodiscard]] TakenOver lock_taking_over() {
    mutex_.lock();
    const bool was_poisoned = poisoned_;
    return {Guard(*this), was_poisoned};
  }

  // Waits for the lock; none, without throwing, when poisoned.
  [[nodiscard]] std::optional<Guard> lock_unless_poisoned() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(*this);
  }

  bool poisoned() const {
    std::lock_guard hold(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  std::string poisoned_text_;
  T value_;
};

}  // namespace vc
