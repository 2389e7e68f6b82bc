/*
 * Reads time from the steady clock or, after a one-way switch, from a stored nanosecond count that
 * moves only when stepped. The flag and the count are atomics, so one thread can step the clock
 * while others read it or wait on it.
 */
#include "shell/observe/monotonic_clock.h"

#include <atomic>
#include <thread>

namespace vc::observe {

namespace {

std::atomic<bool> manual{false};
std::atomic<int64_t> manual_nanos{0};  // since the steady clock's epoch

}  // namespace

Instant monotonic_now() {
  if (manual.load(std::memory_order_acquire)) {
    return Instant(std::chrono::nanoseconds(manual_nanos.load(std::memory_order_acquire)));
  }
  return std::chrono::steady_clock::now();
}

void use_manual_clock() {
  // A repeated call must not store the count again, or the steps made so far would be lost.
  if (manual.load(std::memory_order_acquire)) return;
  // Stored before the flag, so a thread that sees the flag set also sees this starting time rather
  // than 0.
  manual_nanos.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                     std::memory_order_release);
  manual.store(true, std::memory_order_release);
}

void advance_manual_clock(std::chrono::nanoseconds step) {
  if (!manual.load(std::memory_order_acquire)) return;
  manual_nanos.fetch_add(step.count(), std::memory_order_acq_rel);
}

void sleep_on_clock(std::chrono::nanoseconds span) {
  if (!manual.load(std::memory_order_acquire)) {
    std::this_thread::sleep_for(span);
    return;
  }
  // Steps wake nobody, so the waiter polls the manual time every real millisecond.
  const Instant until = monotonic_now() + span;
  while (monotonic_now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

uint64_t whole_millis(std::chrono::nanoseconds span) {
  if (span.count() <= 0) return 0;
  // For 1,234,567,890 ns this gives 1 s and 234,567,890 ns, hence 1000 + 234 = 1234.
  const auto secs = static_cast<uint64_t>(span.count() / 1'000'000'000);
  const auto nanos = static_cast<uint64_t>(span.count() % 1'000'000'000);
  return secs * 1000 + nanos / 1'000'000;
}

}  // namespace vc::observe
