#include "core/playback/playback_clock.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vc {

namespace {

i128 gcd128(i128 a, i128 b) {
  while (b != 0) a = std::exchange(b, a % b);
  return a < 0 ? -a : a;
}

}  // namespace

Rational clock_position(const PlaybackClock& clock) {
  const uint64_t played = clock.frames_played->load(std::memory_order_acquire);
  const uint64_t latency = clock.output_latency_frames->load(std::memory_order_acquire);
  const uint64_t frames = std::min(clock.total_frames, played > latency ? played - latency : 0);
  const i128 rate = std::max<uint32_t>(clock.device_rate, 1);
  i128 num = i128{clock.start.num} * rate + static_cast<i128>(frames) * clock.start.den;
  i128 den = i128{clock.start.den} * rate;
  const i128 divisor = gcd128(num, den);
  if (divisor > 1) {
    num /= divisor;
    den /= divisor;
  }
  constexpr i128 kMax = std::numeric_limits<int64_t>::max();
  if (num > kMax || den > kMax || num < std::numeric_limits<int64_t>::min()) return clock.start;
  return Rational{static_cast<int64_t>(num), static_cast<int64_t>(den)};
}

bool playback_has_ended(const PlaybackClock& clock) {
  return clock.producer_ended->load(std::memory_order_acquire) &&
         clock.frames_played->load(std::memory_order_acquire) >=
             clock.frames_produced->load(std::memory_order_acquire);
}

double underrun_seconds(const PlaybackClock& clock) {
  return static_cast<double>(clock.underrun_frames->load(std::memory_order_acquire)) /
         std::max<uint32_t>(clock.device_rate, 1);
}

}  // namespace vc
