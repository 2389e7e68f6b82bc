/*
 * Derives the audible position, the end of play and the underrun time from atomic counters that
 * other threads advance.
 */
#include "core/playback/playback_clock.h"

#include <algorithm>
#include <limits>

namespace vc {

Rational clock_position(const PlaybackClock& clock) {
  const uint64_t played = clock.frames_played->load(std::memory_order_acquire);
  const uint64_t latency = clock.output_latency_frames->load(std::memory_order_acquire);
  // Played 48000 with latency 2400 at 48000 Hz gives 45600/48000, or 19/20 s past the start; a
  // latency above the played count gives 0, not a wrapped difference.
  const uint64_t frames = std::min(clock.total_frames, played > latency ? played - latency : 0);
  const int64_t rate = std::max<uint32_t>(clock.device_rate, 1);
  const int64_t heard = static_cast<int64_t>(
      std::min<uint64_t>(frames, std::numeric_limits<int64_t>::max()));
  // A position past what 64 bits hold keeps the start rather than wrapping.
  return rational_add(clock.start, Rational{heard, rate}).value_or(clock.start);
}

bool playback_has_ended(const PlaybackClock& clock) {
  // The flag is read first: the producer sets it after its last count, so frames_produced is then
  // final.
  return clock.producer_ended->load(std::memory_order_acquire) &&
         clock.frames_played->load(std::memory_order_acquire) >=
             clock.frames_produced->load(std::memory_order_acquire);
}

double underrun_seconds(const PlaybackClock& clock) {
  return static_cast<double>(clock.underrun_frames->load(std::memory_order_acquire)) /
         std::max<uint32_t>(clock.device_rate, 1);
}

}  // namespace vc
