// The one monotonic clock of the in-flight registry, the dispatcher lock
// tracking and the hang watchdog. Tests and vc-observe switch it to a manual
// clock that only moves when stepped, so that waits and holds of any length
// are shown without sleeping.
#pragma once

#include <chrono>
#include <cstdint>

namespace vc::observe {

using Instant = std::chrono::steady_clock::time_point;

Instant monotonic_now();

// From now on, for the whole process, the clock stands still between steps.
void use_manual_clock();
// Moves the manual clock forward; does nothing before use_manual_clock.
void advance_manual_clock(std::chrono::nanoseconds step);

// Waits until the clock has moved on by `span`: a plain sleep on the real
// clock; on the manual clock, until enough steps have been made.
void sleep_on_clock(std::chrono::nanoseconds span);

// Whole milliseconds of a span: seconds × 1000 plus the sub-second
// nanoseconds / 1,000,000; a negative span is 0.
uint64_t whole_millis(std::chrono::nanoseconds span);

}  // namespace vc::observe
