// The counts of preview frames sent on the frame channel and acknowledged by
// the web view, shared lock-free by every thread that sends or acknowledges,
// so that the canvas pump runs at most a few frames ahead of the view.
//
// A channel generation starts at each open: counters zeroed, the
// acknowledgement clock restarted; acknowledgements of an older generation are
// ignored. Times are microseconds since `base`; the caller passes the current
// instant.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace vc {

using FrameFlowClock = std::chrono::steady_clock;

// Frames in flight may exceed the limit once no acknowledgement came for this long.
inline constexpr uint64_t kFrameAckStallUs = 500'000;

struct FrameFlowState {
  explicit FrameFlowState(FrameFlowClock::time_point start) : base(start) {}

  std::atomic<uint64_t> generation{0};
  std::atomic<uint64_t> frames_sent{0};
  std::atomic<uint64_t> frames_acked{0};  // only ever raised within a generation
  std::atomic<uint64_t> last_ack_us{0};   // the latest acknowledgement or reset
  const FrameFlowClock::time_point base;
};

[[nodiscard]] std::shared_ptr<FrameFlowState> new_frame_flow(FrameFlowClock::time_point now);

// For a newly opened channel: zeroes the counts and returns the new generation.
uint64_t reset_frame_flow(FrameFlowState& flow, FrameFlowClock::time_point now);

// Raises the acknowledged count to `received` when `generation` is the current
// one and returns true; a stale generation changes nothing and gives false.
bool record_frame_ack(FrameFlowState& flow, uint64_t generation, uint64_t received,
                      FrameFlowClock::time_point now);

// Sent minus acknowledged, 0 when the acknowledgements exceed the sends.
[[nodiscard]] uint64_t frames_in_flight(const FrameFlowState& flow);

// A frame is in flight and no acknowledgement came for kFrameAckStallUs.
[[nodiscard]] bool frame_acks_stalled(const FrameFlowState& flow, FrameFlowClock::time_point now);

// Fewer than `limit` frames in flight, or the acknowledgements stalled.
[[nodiscard]] bool may_send_frame_at(const FrameFlowState& flow, uint64_t limit,
                                     FrameFlowClock::time_point now);
[[nodiscard]] bool may_send_frame(const FrameFlowState& flow, uint64_t limit);

// After each successful send on the channel.
void count_frame_sent(FrameFlowState& flow);

}  // namespace vc
