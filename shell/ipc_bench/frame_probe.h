// The IPC frame probe: a burst of synthetic frames sent over a page's
// channel, paced and held back like preview frames, timing each send; the
// page acknowledges what it received. Its frame-flow record is its own, so a
// burst never disturbs the preview's counts.
//
// A probe frame is 16 + width × 4 × height bytes: the frame's index (u64 LE),
// its send time in milliseconds since the Unix epoch (f64 LE, 0 before the
// epoch), one row of a ramp (byte i holds i mod 256), then 0x80 to the end.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/deadline_sleep.h"
#include "core/json/record.h"
#include "core/playback/frame_flow.h"

namespace vc::ipc_bench {

inline constexpr const char* kIpcBenchVariable = "VELLUMCAST_IPC_BENCH";
inline constexpr std::string_view kIpcBenchOff =
    "launch the shell with VELLUMCAST_IPC_BENCH=1 to use the IPC probe";
inline constexpr std::string_view kIpcBenchRange =
    "width/height must be 1..=8192 and count 1..=2000";
inline constexpr std::string_view kIpcBenchNoneInFlight = "maxInFlight must be at least 1";
inline constexpr uint32_t kMaxProbeSide = 8192;
inline constexpr uint32_t kMaxProbeFrames = 2000;
inline constexpr size_t kProbeHeaderBytes = 16;
inline constexpr uint8_t kProbeFill = 0x80;
// Without pacing, a held-back frame waits in steps of this long.
inline constexpr MonoDuration kProbeWaitStep = std::chrono::microseconds(500);

struct ProbeBurst {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t count = 0;
  double fps = 0;                         // not above 0: no pacing
  std::optional<uint64_t> max_in_flight;  // none: no back-pressure
};

struct IpcBenchStats {
  uint32_t frames = 0;  // sent
  uint64_t frame_bytes = 0;
  double total_ms = 0;
  double send_ms_p50 = 0;
  double send_ms_max = 0;
  uint32_t skipped = 0;  // held back by the page's acknowledgements
};

template <class = void>
constexpr auto json_record(RecordTag<IpcBenchStats>) {
  return record<IpcBenchStats>(
      "IpcBenchStats", field("frames", &IpcBenchStats::frames),
      field("frameBytes", &IpcBenchStats::frame_bytes), field("totalMs", &IpcBenchStats::total_ms),
      field("sendMsP50", &IpcBenchStats::send_ms_p50),
      field("sendMsMax", &IpcBenchStats::send_ms_max), field("skipped", &IpcBenchStats::skipped));
}

// The burst's sizes in range and its limit above 0, or the refusal's text.
[[nodiscard]] std::expected<void, std::string> check_probe_burst(const ProbeBurst& burst);

// The time between frames for `fps`: none without pacing; a refusal when it
// cannot be held as a clock duration for a whole burst.
[[nodiscard]] std::expected<std::optional<MonoDuration>, std::string> probe_pacing(double fps);

// A frame of index 0 sent at time 0.
[[nodiscard]] std::vector<uint8_t> probe_frame_template(uint32_t width, uint32_t height);
// Writes the index and send time into a frame's header.
void stamp_probe_frame(std::span<uint8_t> frame, uint64_t index, double send_ms);

// Sends one message on the page's channel, or gives the failure's text.
using ProbeSend = std::function<std::expected<void, std::string>(std::span<const uint8_t>)>;

// The burst, checked, on `flow` (a new generation of it): frame k is due at
// start + k × the pacing interval; with a limit, a frame the acknowledgements
// hold back is skipped when paced, and waited for in kProbeWaitStep steps when
// not. A failed send ends the burst with its text.
[[nodiscard]] std::expected<IpcBenchStats, std::string> run_ipc_bench_frames(
    const ProbeBurst& burst, FrameFlowState& flow, const ProbeSend& send,
    const WaitClock& clock = system_wait_clock());

// The probe's own frame-flow record, made at the first use.
FrameFlowState& ipc_bench_flow();

}  // namespace vc::ipc_bench
