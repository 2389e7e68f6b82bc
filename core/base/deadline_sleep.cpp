/*
 * Takes the time and the sleep from one clock object, so a test's clock governs both the sleep and
 * the spin after it.
 */
#include "core/base/deadline_sleep.h"

#include <thread>

namespace vc {
namespace {

void pause_hint() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

const WaitClock& system_wait_clock() {
  static const WaitClock clock{[] { return MonoClock::now(); },
                               [](MonoDuration d) { std::this_thread::sleep_for(d); }};
  return clock;
}

MonoInstant sleep_until_deadline(MonoDuration margin, MonoInstant deadline,
                                 const WaitClock& clock) {
  MonoInstant now = clock.now();
  if (now >= deadline) return now;
  // With 5 ms left and a margin of 2 ms this sleeps 3 ms; with 1 ms left the difference is
  // negative and the whole wait is spun.
  if (const MonoDuration sleep = deadline - now - margin; sleep > MonoDuration::zero()) {
    clock.sleep_for(sleep);
  }
  while ((now = clock.now()) < deadline) pause_hint();
  return now;
}

}  // namespace vc
