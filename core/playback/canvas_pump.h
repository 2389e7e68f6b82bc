// The canvas pump: the video half of a play. It decodes, composites and hands
// preview frames to the pump sink at a steady rate for as long as the play's
// audio runs, each frame chosen by the audio-driven clock; and it primes the
// standby frame that shows an edit without a play.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "core/base/deadline_sleep.h"
#include "core/media/frame_seeker.h"
#include "core/media/media_error.h"
#include "core/playback/frame_message.h"
#include "core/playback/playback_report.h"
#include "core/playback/preview_compositing.h"
#include "core/playback/pump_worker.h"

namespace vc {

inline constexpr const char* kCanvasPumpFpsVariable = "VELLUMCAST_CANVAS_PUMP_FPS";
inline constexpr const char* kStandbyPumpVariable = "VELLUMCAST_STANDBY_PUMP";
inline constexpr const char* kPlaybackNv12Variable = "VELLUMCAST_PLAYBACK_NV12";
inline constexpr const char* kFrameDeadbandVariable = "VELLUMCAST_FRAME_DEADBAND";

// An override is held to this range, so an interval is never 0 nor too long
// to represent.
inline constexpr double kMinPumpFps = 1;
inline constexpr double kMaxPumpFps = 240;

// A number greater than 0, parsed whole and without trimming; else none.
std::optional<double> pump_fps_from_value(std::optional<std::string_view> value);
// VELLUMCAST_CANVAS_PUMP_FPS as the play starts.
std::optional<double> read_canvas_pump_fps();

// The override held to 1..240; else min(source rate, 60) when the source
// rate is known, finite and above 0; else 30.
double choose_pump_fps(std::optional<double> override_fps, bool source_fps_known,
                       double source_fps);

// num / den, a den below 2 counting as 1.
double rational_to_seconds(int64_t num, int64_t den);

// The frame time in seconds the dead band chooses for clock position `clock`
// after a frame at `previous`, with source frames of `frame_duration`: the
// middle of the next source frame while the clock is near, the previous frame
// (never going back past `floor`) while the clock trails by 1 to 4 frames,
// else the clock itself.
double next_present_time(bool has_previous, double previous, bool has_floor, double floor,
                         double clock, double frame_duration);

// The tick clock of one play.
struct FramePacer {
  MonoDuration spin_margin{};  // 0 in the pump
  MonoDuration interval{};
  MonoInstant next_tick{};
};

struct PacerTick {
  MonoInstant scheduled{};
  MonoDuration lateness{};  // 0 when not past
  bool late = false;        // more than interval / 4 late
  bool reanchored = false;  // ticks were missed: the next one is an interval from now
};

// Waits for the next tick; after a stall the ticks start again from now
// rather than catching up.
PacerTick wait_next_tick(FramePacer& pacer, const WaitClock& clock = system_wait_clock());

// VELLUMCAST_PLAYBACK_NV12, on unless it reads "0", "off" or "false".
bool read_playback_nv12_switch();

// The play seeker of the source: NV12 frames when asked and the source allows
// (4:2:0 planar or NV12 at an even size), else RGBA.
[[nodiscard]] std::expected<FrameSeeker, MediaError> open_pump_seeker(
    const std::filesystem::path& path, bool nv12);

// The standby decoder the worker keeps between jobs, with what it was opened
// for, so that the next play of the same programme takes it over.
struct OpenFrameState {
  FrameSeeker seeker;
  OverlayState overlays;
  std::filesystem::path source_path;
  RenderPlan plan;
};

struct PlaybackFrameState {
  std::optional<OpenFrameState> open;
};

// The standby frame: the state to keep and the frame message, if any.
std::pair<PlaybackFrameState, std::optional<FrameMessage>> prime_standby_frame(
    PlaybackFrameState state, const StandbyStep& standby_step);

// One play; none when the decoder could not be opened. `primed` is the
// standby decoder when it was opened for this programme.
std::optional<PlaybackReport> run_canvas_pump(PumpPlayJob& job, MonoInstant handed_off_at,
                                              PlaybackFrameState primed,
                                              const WaitClock& clock = system_wait_clock());

// Whether the standby decoder serves the job: the same source and programme,
// and RGBA frames when the job draws over the video.
bool frame_state_matches(const PlaybackFrameState& state, const PumpPlayJob& job);

// Priming waits this long after the last nudge.
inline constexpr std::chrono::milliseconds kStandbyDelay{150};

// The worker's state between jobs: the standby deadline and decoder.
struct PumpWorker {
  StandbyStep standby_step;
  DeliverFrame deliver_frame;
  std::shared_ptr<std::atomic<uint64_t>> generation;
  std::optional<MonoInstant> deadline;
  PlaybackFrameState frames;
  const WaitClock* clock = &system_wait_clock();
};

// VELLUMCAST_STANDBY_PUMP on: the deadline moves to now + 150 ms.
void pump_worker_nudge(PumpWorker& worker);
// The deadline has come: primes, and delivers the frame when the generation
// did not move meanwhile.
void pump_worker_prime(PumpWorker& worker);
// Runs the play with the standby decoder when it matches; the worker is left
// without one, its deadline untouched.
void pump_worker_play(PumpWorker& worker, PumpPlay play);

// The thread body: until every sender is gone.
void run_pump_worker(PumpWorker worker, Receiver<PumpJob> jobs);

}  // namespace vc
