// Taking and releasing the dispatcher mutex so that the process always knows
// which operation holds it and since when (the DispatcherHolder record, read
// by the hang watchdog), marks the requesting operation as waiting in the
// in-flight registry while it queues, and leaves breadcrumbs for waits and
// holds of 100 ms or more and a log line for holds of 1000 ms or more.
//
//   auto held = lock_dispatcher_for_op(dispatcher, "transcribe#prepare", request.id);
//   held->...;                          // the Dispatcher
//   release_dispatcher_lock(std::move(held));  // or let it go out of scope
//
// Lock order, without exception: no thread waits for the dispatcher mutex
// while it holds the holder record's mutex or the registry's; a thread that
// holds the dispatcher mutex may take either of them, one at a time, briefly.
// Templates over the guarded type: the shell locks a PoisonMutex<Dispatcher>,
// the tests a PoisonMutex<int>.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/base/poison_mutex.h"
#include "shell/observe/inflight.h"
#include "shell/observe/monotonic_clock.h"

namespace vc::observe {

// The dispatcher mutex's poisoned text, and the failure of a tracked lock of
// a poisoned one.
inline constexpr std::string_view kDispatcherPoisoned = "dispatcher mutex poisoned";

struct DispatcherHolderSnapshot {
  std::string_view label;
  std::chrono::nanoseconds held_for;
};

// Who holds the dispatcher mutex, as far as the tracked paths tell. Written
// only by the holder of the dispatcher mutex; a poisoned record is skipped
// and reads as nobody.
class DispatcherHolder {
 public:
  DispatcherHolder();
  void set(std::string_view label, Instant since);
  void clear();
  std::optional<DispatcherHolderSnapshot> snapshot();

  struct Record {
    std::string_view label;  // static text
    Instant since;
  };
  PoisonMutex<std::optional<Record>>& record() { return record_; }

 private:
  PoisonMutex<std::optional<Record>> record_;
};

// The process's record.
DispatcherHolder& dispatcher_holder();

// The holder's label and how long it has held; none between requests, after
// an untracked lock, or when the record is poisoned.
inline std::optional<DispatcherHolderSnapshot> dispatcher_holder_snapshot() {
  return dispatcher_holder().snapshot();
}

namespace dispatcher_detail {
// The "dispatcher.wait" breadcrumb when the wait since t0 reached 100 ms.
void note_wait(std::string_view label, const std::optional<DispatcherHolderSnapshot>& blocked_by,
               Instant t0);
// Clears the holder, then the "dispatcher.hold" breadcrumb at 100 ms and the
// log line at 1000 ms. Runs while the dispatcher mutex is still held.
void note_release(std::string_view label, Instant acquired) noexcept;
void log_recovery(std::string_view label);
[[noreturn]] void fail_poisoned();
}  // namespace dispatcher_detail

// The held dispatcher mutex with the label it is held under and since when.
// Its end clears the holder record and writes what a slow hold leaves, and
// only then unlocks.
template <class T>
class [[nodiscard]] TrackedDispatcherGuard {
 public:
  using Guard = typename PoisonMutex<T>::Guard;

  TrackedDispatcherGuard(Guard guard, std::string_view label, Instant acquired)
      : guard_(std::move(guard)), label_(label), acquired_(acquired) {}
  TrackedDispatcherGuard(TrackedDispatcherGuard&& other) noexcept
      : guard_(std::move(other.guard_)),
        label_(other.label_),
        acquired_(other.acquired_),
        held_(std::exchange(other.held_, false)) {}
  TrackedDispatcherGuard(const TrackedDispatcherGuard&) = delete;
  TrackedDispatcherGuard& operator=(const TrackedDispatcherGuard&) = delete;
  TrackedDispatcherGuard& operator=(TrackedDispatcherGuard&&) = delete;
  ~TrackedDispatcherGuard() {
    if (held_) dispatcher_detail::note_release(label_, acquired_);
    // guard_ unlocks after this body, so the above ran under the dispatcher mutex.
  }

  T& operator*() const { return *guard_; }
  T* operator->() const { return &*guard_; }
  std::string_view label() const { return label_; }
  Instant acquired() const { return acquired_; }

 private:
  Guard guard_;
  std::string_view label_;
  Instant acquired_;
  bool held_ = true;
};

// Ends the hold now, as dropping the guard would.
template <class T>
void release_dispatcher_lock(TrackedDispatcherGuard<T>&& guard) {
  [[maybe_unused]] const TrackedDispatcherGuard<T> ended(std::move(guard));
}

// For a path that has just locked the dispatcher mutex itself: records the
// holder from now.
template <class T>
TrackedDispatcherGuard<T> track_dispatcher_holder(typename PoisonMutex<T>::Guard guard,
                                                  std::string_view label) {
  const Instant now = monotonic_now();
  dispatcher_holder().set(label, now);
  return TrackedDispatcherGuard<T>(std::move(guard), label, now);
}

// The lock of an engine request (`id` as given to begin_op): marks it
// waiting, leaves a "dispatcher.wait" breadcrumb for a wait of 100 ms or
// more, and throws InternalError(kDispatcherPoisoned) on a poisoned mutex.
template <class T>
TrackedDispatcherGuard<T> lock_dispatcher_for_op(PoisonMutex<T>& mutex, std::string_view label,
                                                 uint64_t id) {
  const Instant t0 = monotonic_now();
  const std::optional<DispatcherHolderSnapshot> blocked_by = dispatcher_holder_snapshot();
  set_op_waiting(id, true);
  // Neither the registry's nor the holder record's mutex is held across this wait.
  auto taken = mutex.lock_taking_over();
  set_op_waiting(id, false);
  dispatcher_detail::note_wait(label, blocked_by, t0);
  if (taken.was_poisoned) dispatcher_detail::fail_poisoned();
  return track_dispatcher_holder<T>(std::move(taken.guard), label);
}

// Takes the lock even when poisoned, after the line "[dispatcher] '<label>'
// recovering a poisoned dispatcher mutex", so that a last checkpoint runs.
template <class T>
TrackedDispatcherGuard<T> lock_dispatcher_named(PoisonMutex<T>& mutex, std::string_view label) {
  auto taken = mutex.lock_taking_over();
  if (taken.was_poisoned) dispatcher_detail::log_recovery(label);
  return track_dispatcher_holder<T>(std::move(taken.guard), label);
}

// Without wait tracking; throws InternalError(kDispatcherPoisoned) on a
// poisoned mutex.
template <class T>
TrackedDispatcherGuard<T> lock_dispatcher_quiet(PoisonMutex<T>& mutex, std::string_view label) {
  auto taken = mutex.lock_taking_over();
  if (taken.was_poisoned) dispatcher_detail::fail_poisoned();
  return track_dispatcher_holder<T>(std::move(taken.guard), label);
}

}  // namespace vc::observe
