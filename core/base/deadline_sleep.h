// Waiting for an instant on the monotonic clock more exactly than a sleep
// alone: sleep until `margin` before it, then spin the rest with a processor
// pause hint. The clock is a parameter so that a test can hand in its own.
#pragma once

#include <chrono>
#include <functional>

namespace vc {

using MonoClock = std::chrono::steady_clock;
using MonoInstant = MonoClock::time_point;
using MonoDuration = MonoClock::duration;

struct WaitClock {
  std::function<MonoInstant()> now;
  std::function<void(MonoDuration)> sleep_for;
};

// The monotonic clock and the thread's sleep.
const WaitClock& system_wait_clock();

// The instant the wait ended: at once when the deadline has passed;
// otherwise after sleeping (remaining − margin) when that is positive and
// spinning until the clock reaches the deadline.
MonoInstant sleep_until_deadline(MonoDuration margin, MonoInstant deadline,
                                 const WaitClock& clock = system_wait_clock());

}  // namespace vc
