/*
 * Tests the probe from its separate parts up to the commands a page invokes. The burst tests run
 * on a fake clock that moves only by sleeping, so sleeps and due times can be compared exactly and
 * no real waiting takes place; a recording page keeps the frames, and a hook on each sleep can
 * play the acknowledgement. The command tests go through the shell fixture and the channel
 * registry instead, with an environment variable as the switch. That variable and the probe's own
 * flow record belong to the whole process, so these tests must not overlap within one.
 */
#include "shell/ipc_bench/frame_probe.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/codec.h"
#include "core/json/node.h"
#include "shell/commands/commands_testing.h"
#include "shell/host/channel.h"

namespace vc::ipc_bench {
namespace {

using namespace std::chrono_literals;

// Time that moves only when the burst sleeps; `on_sleep` plays the page.
struct FakeClock {
  MonoInstant now = MonoInstant{} + 1h;
  std::vector<MonoDuration> sleeps;
  std::function<void()> on_sleep;
  WaitClock clock() {
    // Both callbacks hold `this`, so the FakeClock must stay in place for as long as the WaitClock
    // is used.
    return {[this] { return now; },
            [this](MonoDuration d) {
              sleeps.push_back(d);
              now += d;
              // Called after the time has moved, so an acknowledgement made in the hook bears the
              // time at the end of the sleep.
              if (on_sleep) on_sleep();
            }};
  }
};

// A page that takes every frame and never acknowledges one.
struct RecordingPage {
  std::vector<std::vector<uint8_t>> frames;
  ProbeSend send() {
    return [this](std::span<const uint8_t> bytes) -> std::expected<void, std::string> {
      // The bytes are copied because the burst's frame buffer lasts only for one turn of its loop.
      frames.emplace_back(bytes.begin(), bytes.end());
      return {};
    };
  }
};

// Copies the bytes out as they lie, which reads little-endian values only on a little-endian host,
// as frame_probe.cpp asserts.
template <class T>
T read_le(const std::vector<uint8_t>& frame, size_t at) {
  T value;
  std::memcpy(&value, frame.data() + at, sizeof value);
  return value;
}

TEST(ProbeBurstCheck, RefusesSizesOutOfRangeAndALimitOfNone) {
  // The cases stand on both sides of each upper limit: 8192 and 2000 pass, 8193 and 2001 do not.
  // The last has good sizes, so only its limit of 0 can be refused.
  const struct {
    ProbeBurst burst;
    std::optional<std::string_view> refusal;
  } cases[] = {
      {{8192, 8192, 2000, 60, std::nullopt}, std::nullopt},
      {{1, 1, 1, 0, 1}, std::nullopt},
      {{0, 180, 60, 60, std::nullopt}, kIpcBenchRange},
      {{320, 0, 60, 60, std::nullopt}, kIpcBenchRange},
      {{8193, 180, 60, 60, std::nullopt}, kIpcBenchRange},
      {{320, 8193, 60, 60, std::nullopt}, kIpcBenchRange},
      {{320, 180, 0, 60, std::nullopt}, kIpcBenchRange},
      {{320, 180, 2001, 60, std::nullopt}, kIpcBenchRange},
      {{320, 180, 60, 0, 0}, kIpcBenchNoneInFlight},
  };
  for (const auto& c : cases) {
    const auto checked = check_probe_burst(c.burst);
    const std::string shown = fmt::format("{}x{}x{}", c.burst.width, c.burst.height, c.burst.count);
    if (!c.refusal) {
      EXPECT_TRUE(checked.has_value()) << shown;
    } else {
      EXPECT_EQ(checked, std::unexpected(std::string(*c.refusal))) << shown;
    }
  }
}

TEST(ProbePacing, FollowsFpsAndRefusesAnIntervalNoClockHolds) {
  using Pacing = std::optional<MonoDuration>;
  // A sixtieth of a second is 16,666,666.67 ns, and the cast drops the fraction.
  EXPECT_EQ(probe_pacing(60).value(), Pacing(16'666'666ns));
  // An interval of 0 is still pacing: each frame is due at once, and one held back would be
  // skipped, not waited for.
  EXPECT_EQ(probe_pacing(std::numeric_limits<double>::infinity()).value(), Pacing(0ns));
  for (const double none : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(probe_pacing(none).value(), Pacing()) << none;
  // 1 / 1e-300 is 1e300 seconds, far beyond what the clock's integer count holds.
  EXPECT_EQ(probe_pacing(1e-300).error(), "fps is too small to pace: 1e-300");
}

TEST(ProbeFrame, FollowsTheLayout) {
  std::vector<uint8_t> frame = probe_frame_template(100, 3);
  // The index has eight different bytes, so any wrong order would show, and the time has a
  // fraction that must survive.
  stamp_probe_frame(frame, 0x0102030405060708u, 1765000000123.5);
  ASSERT_EQ(frame.size(), 16u + 100 * 4 * 3);
  const uint8_t index_le[] = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(frame.data(), index_le, 8), 0);
  EXPECT_EQ(read_le<double>(frame, 8), 1765000000123.5);
  // The row of 400 bytes is longer than the ramp's period: byte 255 holds 255, byte 256 holds 0
  // again and byte 399 holds 143.
  for (size_t i = 0; i < 400; ++i) ASSERT_EQ(frame[16 + i], i % 256) << i;
  // 416 is the 16 bytes of header plus the 400 of the first row.
  for (size_t i = 416; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0x80) << i;
}

TEST(ProbeStats, WriteTheirKeysInOrderAndNonFiniteTimesAsNull) {
  // 230416 is the size of a 320 × 180 frame: 16 + 320 × 4 × 180. JSON has no NaN or infinity, so
  // both must come out as null.
  const IpcBenchStats stats{60,
                            230416,
                            std::numeric_limits<double>::quiet_NaN(),
                            0.25,
                            std::numeric_limits<double>::infinity(),
                            2};
  EXPECT_EQ(to_json_text(stats),
            R"({"frames":60,"frameBytes":230416,"totalMs":null,"sendMsP50":0.25,)"
            R"("sendMsMax":null,"skipped":2})");
}

class ProbeBurstRun : public ::testing::Test {
 protected:
  FakeClock time;
  RecordingPage page;
  // Built from time.now, so `time` must be declared before it.
  std::shared_ptr<FrameFlowState> flow = new_frame_flow(time.now);

  std::expected<IpcBenchStats, std::string> run(ProbeBurst burst) {
    return run_ipc_bench_frames(burst, *flow, page.send(), time.clock());
  }
};

TEST_F(ProbeBurstRun, SendsEveryFrameInOrderOnANewGeneration) {
  // The values are width, height, count, fps and limit. A 2 × 2 frame takes 16 + 2 × 4 × 2 = 32
  // bytes.
  const auto stats = run({2, 2, 3, 0, std::nullopt});
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->frames, 3u);
  EXPECT_EQ(stats->skipped, 0u);
  EXPECT_EQ(stats->frame_bytes, 32u);
  ASSERT_EQ(page.frames.size(), 3u);
  for (uint64_t k = 0; k < 3; ++k) EXPECT_EQ(read_le<uint64_t>(page.frames[k], 0), k);
  EXPECT_GT(read_le<double>(page.frames[0], 8), 0);
  EXPECT_EQ(flow->generation, 1u);
  EXPECT_EQ(flow->frames_sent, 3u);
  // With neither pacing nor a limit, the burst has no reason to sleep.
  EXPECT_TRUE(time.sleeps.empty());
}

TEST_F(ProbeBurstRun, PacedFramesTheAcknowledgementsHoldBackAreSkipped) {
  // With a limit of 1 and no acknowledgement, the first frame goes and the following ones are
  // skipped until the stall rule lets another through.
  const auto stats = run({4, 4, 60, 60, 1});
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->frames + stats->skipped, 60u);
  EXPECT_GT(stats->skipped, 0u);
  // Once no acknowledgement came for half a second, frames go again.
  EXPECT_GT(stats->frames, 1u);
  EXPECT_EQ(page.frames.size(), stats->frames);
  // The last frame, index 59, is due 59 intervals after the start, 983,333,294 ns, and nothing
  // sleeps after it. Skipped frames keep their place in time.
  EXPECT_EQ(time.now - MonoInstant{} - 1h, 59 * 16'666'666ns);
}

TEST_F(ProbeBurstRun, UnpacedFramesWaitInHalfMillisecondStepsUntilTheAcknowledgementsStall) {
  // The limit of 2 lets the first two frames go at once and holds the third. 1000 steps of 500 µs
  // make up the half second.
  const auto stats = run({4, 4, 4, 0, 2});
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->frames, 4u);
  EXPECT_EQ(stats->skipped, 0u);
  // Two frames, then the wait until 500,000 µs passed without an
  // acknowledgement; then the rest without waiting.
  EXPECT_EQ(time.sleeps.size(), 1000u);
  for (const MonoDuration step : time.sleeps) ASSERT_EQ(step, kProbeWaitStep);
}

TEST_F(ProbeBurstRun, AnAcknowledgementEndsTheWait) {
  time.on_sleep = [this] {
    // At the tenth sleep the page reports both frames sent so far, under the burst's own
    // generation. None is then in flight, so the last two fit within the limit and the count of
    // sleeps stays at 10.
    if (time.sleeps.size() == 10) (void)record_frame_ack(*flow, flow->generation, 2, time.now);
  };
  const auto stats = run({4, 4, 4, 0, 2});
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->frames, 4u);
  EXPECT_EQ(time.sleeps.size(), 10u);
}

TEST_F(ProbeBurstRun, AFailedSendEndsTheBurstWithItsText) {
  int sends = 0;
  const auto stats = run_ipc_bench_frames(
      {4, 4, 10, 0, std::nullopt}, *flow,
      [&sends](std::span<const uint8_t>) -> std::expected<void, std::string> {
        // The first send passes and is counted; the second fails, so frames_sent stays at 1 and
        // the burst returns without trying the rest.
        if (++sends == 2) return std::unexpected(std::string("channel closed"));
        return {};
      },
      time.clock());
  EXPECT_EQ(stats, std::unexpected(std::string("channel closed")));
  EXPECT_EQ(flow->frames_sent, 1u);
}

// The commands over the fake host, with a page's channel that takes every frame.
class ProbeCommands : public ::testing::Test {
 protected:
  // Unset after each test, so that one test's switch does not reach the next.
  ~ProbeCommands() override { ::unsetenv(kIpcBenchVariable); }

  std::string channel_args(std::string_view sizes) {
    // fmt turns doubled braces into single ones. `sizes` goes in as it stands and must be valid
    // JSON members without outer braces.
    return fmt::format(R"({{"channel":{{"__vc_channel":"{}"}},{}}})", channel_id_, sizes);
  }
  // Each call to receive asks for one message, so the taker passes itself on again after every
  // frame.
  void take_frames() {
    struct Taker {
      ProbeCommands* test;
      void operator()(std::optional<std::vector<uint8_t>> message) const {
        // No message ends the chain, since the taker then does not ask again.
        if (!message) return;
        {
          // Released before receive is called again: were the next message handed over at once,
          // the taker would lock this non-recursive mutex a second time.
          const std::lock_guard lock(test->mutex_);
          test->received_.push_back(std::move(*message));
        }
        host::ChannelRegistry::instance().receive(test->channel_id_, std::nullopt, *this);
      }
    };
    host::ChannelRegistry::instance().receive(channel_id_, std::nullopt, Taker{this});
  }

  commands::ShellFixture f;
  // A channel closes with its page, so each fixture's page has its own.
  std::string channel_id_ = fmt::format("{:032x}", 0xa127b0 + ++fixtures_made_);
  // Shared by all the fixtures, so the first one's channel id ends in a127b1 and the next one's in
  // a127b2.
  static inline int fixtures_made_ = 0;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> received_;
};

TEST_F(ProbeCommands, AreRefusedUnlessSwitchedOnAndInRange) {
  // The first three cases have good sizes and a switch that does not count as on, \"TRUE\"
  // included, since case matters. The others are switched on and have one bad value each, so each
  // refusal has a single cause.
  const struct {
    const char* env;  // nullptr: unset
    std::string_view sizes;
    std::string_view refusal;
  } cases[] = {
      {nullptr, R"("width":2,"height":2,"count":1,"fps":0)", kIpcBenchOff},
      {"TRUE", R"("width":2,"height":2,"count":1,"fps":0)", kIpcBenchOff},
      {"yes", R"("width":2,"height":2,"count":1,"fps":0)", kIpcBenchOff},
      {"1", R"("width":0,"height":2,"count":1,"fps":0)", kIpcBenchRange},
      {"true", R"("width":8193,"height":2,"count":1,"fps":0)", kIpcBenchRange},
      {"1", R"("width":2,"height":2,"count":2001,"fps":0)", kIpcBenchRange},
      {"1", R"("width":2,"height":2,"count":1,"fps":0,"maxInFlight":0)", kIpcBenchNoneInFlight},
      {"1", R"("width":2,"height":2,"count":1,"fps":1e-300)", "fps is too small to pace: 1e-300"},
  };
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv(kIpcBenchVariable, c.env, 1);
    } else {
      ::unsetenv(kIpcBenchVariable);
    }
    EXPECT_EQ(f.invoke("ipc_bench_frames", channel_args(c.sizes)),
              commands::rejected(std::string(c.refusal)))
        << (c.env ? c.env : "unset") << " " << c.sizes;
  }
}

TEST_F(ProbeCommands, ABurstReachesThePageAndItsAcknowledgementCounts) {
  ::setenv(kIpcBenchVariable, "1", 1);
  take_frames();
  const host::InvokeAnswer answer =
      f.invoke("ipc_bench_frames", channel_args(R"("width":2,"height":2,"count":3,"fps":0)"));
  const auto* outcome = std::get_if<host::InvokeOutcome>(&answer);
  ASSERT_TRUE(outcome && *outcome) << (outcome ? outcome->error() : "not a JSON answer");
  const auto stats = parse_value(**outcome);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->find("frames")->as_unsigned(), 3u);
  EXPECT_EQ(stats->find("frameBytes")->as_unsigned(), 32u);
  EXPECT_EQ(stats->find("skipped")->as_unsigned(), 0u);
  {
    // The taker fills received_ under this mutex, so it is read under it too.
    const std::lock_guard lock(mutex_);
    ASSERT_EQ(received_.size(), 3u);
    for (uint64_t k = 0; k < 3; ++k) {
      EXPECT_EQ(received_[k].size(), 32u);
      EXPECT_EQ(read_le<uint64_t>(received_[k], 0), k);
    }
  }
  EXPECT_EQ(ipc_bench_flow().frames_sent, 3u);
  // The page reports all 3 frames received, which leaves 3 - 3 = 0 in flight.
  EXPECT_EQ(f.invoke("ipc_bench_ack", R"({"received":3})"), commands::resolved("null"));
  EXPECT_EQ(ipc_bench_flow().frames_acked, 3u);
  EXPECT_EQ(frames_in_flight(ipc_bench_flow()), 0u);
}

}  // namespace
}  // namespace vc::ipc_bench
