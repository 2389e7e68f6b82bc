// The timestamp clock of an export's video stream: how many ticks a frame's
// output time passes, so that a frame reaching no new tick is dropped and one
// passing several is repeated.
#pragma once

#include <cstdint>

#include "core/time/rational.h"

namespace vc {

// Ticks of a time t seconds are ceil(t * multiplier / divisor).
struct StreamClock {
  i128 multiplier = 1;
  i128 divisor = 1;
  int64_t largest = 0;  // the largest tick issued so far
};

// By how many ticks the time num / den seconds raises the clock's largest
// tick (0 when it does not), the clock moved along. A divisor product below
// 1 counts as 1. A tick count outside the signed 64-bit range raises nothing:
// repeating a frame that many times would never end.
int64_t advance_stream_clock(StreamClock& clock, int64_t num, int64_t den);

// The second rule, of a frame that fills every slot up to and including its
// own: the clock counts slots filled, slot k lying at k * divisor /
// multiplier, and the time num / den raises it to floor(t * multiplier /
// divisor) + 1. Returns the rise (0 when there is none), under the same range
// and divisor rules as advance_stream_clock.
int64_t fill_stream_clock_slots(StreamClock& clock, int64_t num, int64_t den);

}  // namespace vc
