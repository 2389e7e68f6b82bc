/*
 * Keeps a sender from running far ahead of the acknowledgements, using only atomic counters. A
 * sender asks may_send_frame, sends, then calls count_frame_sent; record_frame_ack raises the
 * other count and restarts the stall clock that can override the limit.
 */
#include "core/playback/frame_flow.h"

#include "core/base/atomic_max.h"

namespace vc {
namespace {

uint64_t micros_since_base(const FrameFlowState& flow, FrameFlowClock::time_point now) {
  // The cast drops fractions: 499,999,999 ns gives 499,999, still short of a stall. An instant
  // before base gives 0, not a huge unsigned value.
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - flow.base);
  return elapsed.count() > 0 ? static_cast<uint64_t>(elapsed.count()) : 0;
}

}  // namespace

std::shared_ptr<FrameFlowState> new_frame_flow(FrameFlowClock::time_point now) {
  return std::make_shared<FrameFlowState>(now);
}

uint64_t reset_frame_flow(FrameFlowState& flow, FrameFlowClock::time_point now) {
  flow.frames_sent.store(0);
  flow.frames_acked.store(0);
  flow.last_ack_us.store(micros_since_base(flow, now));
  return flow.generation.fetch_add(1) + 1;
}

bool record_frame_ack(FrameFlowState& flow, uint64_t generation, uint64_t received,
                      FrameFlowClock::time_point now) {
  if (generation != flow.generation.load()) return false;
  // Acknowledging 5 and then 3 leaves 5, yet the late one still restarts the stall clock.
  raise_atomic_max(flow.frames_acked, received);
  flow.last_ack_us.store(micros_since_base(flow, now));
  return true;
}

uint64_t frames_in_flight(const FrameFlowState& flow) {
  // Acked first: a send between the two loads can only raise the result.
  const uint64_t acked = flow.frames_acked.load();
  const uint64_t sent = flow.frames_sent.load();
  // An acknowledgement can be recorded before its send is counted; without the clamp the unsigned
  // difference would wrap and hold the sender back.
  return sent > acked ? sent - acked : 0;
}

bool frame_acks_stalled(const FrameFlowState& flow, FrameFlowClock::time_point now) {
  if (frames_in_flight(flow) == 0) return false;
  const uint64_t now_us = micros_since_base(flow, now);
  const uint64_t last_us = flow.last_ack_us.load();
  const uint64_t quiet_us = now_us > last_us ? now_us - last_us : 0;
  return quiet_us >= kFrameAckStallUs;
}

bool may_send_frame_at(const FrameFlowState& flow, uint64_t limit, FrameFlowClock::time_point now) {
  // With limit 2 and two in flight, only a stall lets a third frame go.
  return frames_in_flight(flow) < limit || frame_acks_stalled(flow, now);
}

bool may_send_frame(const FrameFlowState& flow, uint64_t limit) {
  return may_send_frame_at(flow, limit, FrameFlowClock::now());
}

void count_frame_sent(FrameFlowState& flow) {
  flow.frames_sent.fetch_add(1);
}

}  // namespace vc
