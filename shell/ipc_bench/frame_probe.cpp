/*
 * Sends a burst of synthetic frames through the caller's function and times each send.
 * run_ipc_bench_frames checks the burst and its pacing before it touches the flow record, then
 * builds one template, which it copies and stamps for each frame it sends. The flow record ties
 * the burst to the page: a good send raises its count, and acknowledgements recorded from outside
 * during the burst let held-back frames go. The given clock drives pacing and timings, while the
 * stamp inside a frame is wall-clock time.
 */
#include "shell/ipc_bench/frame_probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>

namespace vc::ipc_bench {
namespace {

// put_bytes copies a value's bytes as they lie in memory, so the frame's layout holds only on such
// a host.
static_assert(std::endian::native == std::endian::little, "probe frames are little-endian");

template <class T>
void put_bytes(std::span<uint8_t> out, size_t at, T value) {
  // memcpy needs no alignment but checks no bounds: the caller must leave room for the whole value
  // from `at` on.
  std::memcpy(out.data() + at, &value, sizeof value);
}

double wall_clock_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return std::chrono::duration<double, std::milli>(since_epoch).count();
}

double milliseconds(MonoDuration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Sleeps until `due` when it lies ahead.
void sleep_until(const WaitClock& clock, MonoInstant due) {
  const MonoInstant now = clock.now();
  if (due > now) clock.sleep_for(due - now);
}

IpcBenchStats stats_of(std::vector<double> send_ms, uint32_t count, uint32_t skipped,
                       uint64_t frame_bytes, MonoDuration total) {
  std::ranges::sort(send_ms);
  IpcBenchStats stats;
  stats.frames = count - skipped;
  stats.frame_bytes = frame_bytes;
  stats.total_ms = milliseconds(total);
  if (!send_ms.empty()) {
    // For an even count this is the upper middle value: of 4 sorted times, index 2, the third.
    stats.send_ms_p50 = send_ms[send_ms.size() / 2];
    stats.send_ms_max = send_ms.back();
  }
  stats.skipped = skipped;
  return stats;
}

}  // namespace

std::expected<void, std::string> check_probe_burst(const ProbeBurst& burst) {
  const auto side_ok = [](uint32_t side) { return side >= 1 && side <= kMaxProbeSide; };
  if (burst.count < 1 || burst.count > kMaxProbeFrames || !side_ok(burst.width) ||
      !side_ok(burst.height)) {
    return std::unexpected(std::string(kIpcBenchRange));
  }
  // Without pacing, a limit of 0 would hold the first frame back for ever.
  if (burst.max_in_flight == 0u) return std::unexpected(std::string(kIpcBenchNoneInFlight));
  return {};
}

std::expected<std::optional<MonoDuration>, std::string> probe_pacing(double fps) {
  // Written as a negation so that NaN, which fails every comparison, also means no pacing.
  if (!(fps > 0)) return std::nullopt;
  // Kept as a double until its range is known, since casting one too large for the integer count
  // is undefined. 60 fps gives 16,666,666 ns, the fraction cut off.
  const std::chrono::duration<double, MonoDuration::period> interval =
      std::chrono::duration<double>(1 / fps);
  // The last frame of the longest burst is due this far after the start.
  const double longest = interval.count() * kMaxProbeFrames;
  // A quarter of the range leaves room for adding the start time to a due time. An infinite
  // interval fails the test as well.
  if (!(longest < static_cast<double>(std::numeric_limits<MonoDuration::rep>::max() / 4))) {
    return std::unexpected(fmt::format("fps is too small to pace: {}", fps));
  }
  return std::chrono::duration_cast<MonoDuration>(interval);
}

std::vector<uint8_t> probe_frame_template(uint32_t width, uint32_t height) {
  const size_t row = size_t{width} * 4;
  std::vector<uint8_t> frame(kProbeHeaderBytes + row * height, kProbeFill);
  std::fill_n(frame.begin(), kProbeHeaderBytes, uint8_t{0});
  // The ramp is written whatever the height, so the height must be at least 1, as
  // check_probe_burst ensures for a burst.
  for (size_t i = 0; i < row; ++i) frame[kProbeHeaderBytes + i] = static_cast<uint8_t>(i % 256);
  return frame;
}

void stamp_probe_frame(std::span<uint8_t> frame, uint64_t index, double send_ms) {
  put_bytes(frame, 0, index);
  put_bytes(frame, 8, send_ms);
}

std::expected<IpcBenchStats, std::string> run_ipc_bench_frames(const ProbeBurst& burst,
                                                               FrameFlowState& flow,
                                                               const ProbeSend& send,
                                                               const WaitClock& clock) {
  if (auto checked = check_probe_burst(burst); !checked) return std::unexpected(checked.error());
  const auto pacing = probe_pacing(burst.fps);
  if (!pacing) return std::unexpected(pacing.error());
  const std::vector<uint8_t> frame_template = probe_frame_template(burst.width, burst.height);

  (void)reset_frame_flow(flow, clock.now());
  const MonoInstant start = clock.now();
  std::vector<double> send_ms;
  send_ms.reserve(burst.count);
  uint32_t skipped = 0;
  for (uint32_t k = 0; k < burst.count; ++k) {
    if (*pacing) {
      // Counted from the start and not from the previous frame, so one late send does not shift
      // the rest. At 60 fps frame 3 is due after 49,999,998 ns.
      sleep_until(clock, start + k * **pacing);
      if (burst.max_in_flight && !may_send_frame_at(flow, *burst.max_in_flight, clock.now())) {
        // The index moves on all the same, so the page sees a gap in the numbers.
        ++skipped;
        continue;
      }
    } else if (burst.max_in_flight) {
      // The clock is read anew at each turn, because may_send_frame_at can also give way through
      // time alone when no acknowledgement comes.
      while (!may_send_frame_at(flow, *burst.max_in_flight, clock.now()))
        clock.sleep_for(kProbeWaitStep);
    }
    std::vector<uint8_t> frame = frame_template;
    stamp_probe_frame(frame, k, wall_clock_ms());
    // Read after the copy and the stamp, so that neither counts as sending time.
    const MonoInstant before = clock.now();
    if (auto sent = send(frame); !sent) return std::unexpected(std::move(sent.error()));
    // Reached only after a good send, so a failed one is not counted as in flight.
    count_frame_sent(flow);
    send_ms.push_back(milliseconds(clock.now() - before));
  }
  // Unlike the send times, the total includes the pacing sleeps and the waits.
  return stats_of(std::move(send_ms), burst.count, skipped, frame_template.size(),
                  clock.now() - start);
}

FrameFlowState& ipc_bench_flow() {
  static const std::shared_ptr<FrameFlowState> flow = new_frame_flow(FrameFlowClock::now());
  return *flow;
}

}  // namespace vc::ipc_bench
