#include "core/playback/frame_flow.h"

#include <gtest/gtest.h>

#include <thread>

namespace vc {
namespace {

using std::chrono::milliseconds;

const FrameFlowClock::time_point kStart{};

TEST(FrameFlow, AcksOnlyRaiseAndOnlyForTheCurrentGeneration) {
  auto flow = new_frame_flow(kStart);
  EXPECT_EQ(flow->generation.load(), 0u);
  EXPECT_EQ(reset_frame_flow(*flow, kStart), 1u);
  for (int i = 0; i < 6; ++i) count_frame_sent(*flow);

  EXPECT_TRUE(record_frame_ack(*flow, 1, 5, kStart + milliseconds(10)));
  EXPECT_TRUE(record_frame_ack(*flow, 1, 3, kStart + milliseconds(20)));
  EXPECT_EQ(flow->frames_acked.load(), 5u);
  EXPECT_EQ(flow->last_ack_us.load(), 20'000u);

  EXPECT_FALSE(record_frame_ack(*flow, 0, 6, kStart + milliseconds(30)));
  EXPECT_EQ(flow->frames_acked.load(), 5u);
  EXPECT_EQ(flow->last_ack_us.load(), 20'000u);
  EXPECT_EQ(frames_in_flight(*flow), 1u);

  EXPECT_TRUE(record_frame_ack(*flow, 1, 9, kStart + milliseconds(40)));
  EXPECT_EQ(frames_in_flight(*flow), 0u);
}

TEST(FrameFlow, NewChannelStartsAtZeroInFlight) {
  auto flow = new_frame_flow(kStart);
  reset_frame_flow(*flow, kStart);
  count_frame_sent(*flow);
  count_frame_sent(*flow);
  ASSERT_EQ(frames_in_flight(*flow), 2u);

  EXPECT_EQ(reset_frame_flow(*flow, kStart + milliseconds(900)), 2u);
  EXPECT_EQ(frames_in_flight(*flow), 0u);
  EXPECT_EQ(flow->last_ack_us.load(), 900'000u);
  EXPECT_FALSE(record_frame_ack(*flow, 1, 1, kStart + milliseconds(901)));
}

TEST(FrameFlow, StallCountsFromTheLastAckInWholeMicroseconds) {
  auto flow = new_frame_flow(kStart);
  EXPECT_FALSE(frame_acks_stalled(*flow, kStart + milliseconds(900)));  // nothing in flight
  count_frame_sent(*flow);
  count_frame_sent(*flow);
  const auto just_before = kStart + std::chrono::nanoseconds(499'999'999);
  EXPECT_FALSE(frame_acks_stalled(*flow, just_before));
  EXPECT_FALSE(may_send_frame_at(*flow, 2, just_before));
  EXPECT_TRUE(frame_acks_stalled(*flow, kStart + milliseconds(500)));
  EXPECT_TRUE(may_send_frame_at(*flow, 2, kStart + milliseconds(500)));
  EXPECT_TRUE(may_send_frame_at(*flow, 3, just_before));
  // An instant before the last acknowledgement is no stall.
  record_frame_ack(*flow, 0, 0, kStart + milliseconds(800));
  EXPECT_FALSE(frame_acks_stalled(*flow, kStart + milliseconds(100)));
}

// The property the pump relies on: however acknowledgements interleave with
// sends, a sender that asks first never has more than the limit in flight.
TEST(FrameFlow, ConcurrentAcksNeverLetTheSenderRunAhead) {
  auto flow = new_frame_flow(kStart);
  const uint64_t generation = reset_frame_flow(*flow, kStart);
  // Every send waits for the acknowledger's turn, and on a loaded machine a
  // turn can cost a whole time slice: enough frames to mix the interleavings,
  // few enough that the wait does not grow with the load.
  constexpr uint64_t kFrames = 2'000;
  std::atomic<bool> done{false};

  // The web view acknowledges what it has received, sometimes late.
  std::thread acker([&] {
    uint64_t turn = 0;
    while (!done.load()) {
      const uint64_t received = flow->frames_sent.load();
      if (++turn % 3 != 0) record_frame_ack(*flow, generation, received, kStart);
      std::this_thread::yield();
    }
  });
  uint64_t most_in_flight = 0;
  for (uint64_t sent = 0; sent < kFrames;) {
    // The clock stands still: only acknowledgements can free the sender. It
    // gives way while it waits, or on a single core it would spin through the
    // acknowledger's turns.
    if (!may_send_frame_at(*flow, 2, kStart)) {
      std::this_thread::yield();
      continue;
    }
    count_frame_sent(*flow);
    ++sent;
    most_in_flight = std::max(most_in_flight, frames_in_flight(*flow));
  }
  done.store(true);
  acker.join();
  EXPECT_LE(most_in_flight, 2u);
  EXPECT_EQ(flow->frames_sent.load(), kFrames);
}

}  // namespace
}  // namespace vc
