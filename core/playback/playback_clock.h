// The counters of one play. Each is its own shared atomic cell, so that the
// producer, the device callback and the session hold only the cells they use.
// Frame counts are at the device rate; the position is derived from them, so
// the audio device drives the clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/time/rational.h"

namespace vc {

using CounterCell = std::shared_ptr<std::atomic<uint64_t>>;
using FlagCell = std::shared_ptr<std::atomic<bool>>;

struct PlaybackClock {
  CounterCell frames_played = std::make_shared<std::atomic<uint64_t>>(0);          // callback
  CounterCell output_latency_frames = std::make_shared<std::atomic<uint64_t>>(0);  // callback
  CounterCell frames_produced = std::make_shared<std::atomic<uint64_t>>(0);        // producer
  CounterCell underrun_frames = std::make_shared<std::atomic<uint64_t>>(0);        // callback
  FlagCell producer_ended = std::make_shared<std::atomic<bool>>(false);            // producer
  FlagCell stop_requested = std::make_shared<std::atomic<bool>>(false);            // handle release
  uint64_t total_frames = 0;  // from the start position to the programme's end
  Rational start{};           // the programme position the play started at
  uint32_t device_rate = 0;
};

// start + min(total_frames, frames_played − latency, or 0) / max(device_rate,
// 1), exact and reduced; start itself when the sum does not fit 64 bits.
Rational clock_position(const PlaybackClock& clock);

// The producer has ended and everything it produced has been played.
bool playback_has_ended(const PlaybackClock& clock);

double underrun_seconds(const PlaybackClock& clock);

}  // namespace vc
