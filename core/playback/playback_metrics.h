// The recording of one canvas play, reduced once at its end to a
// PlaybackReport: start-up stage times, how regularly and how late frames were
// presented, A/V drift and audio underruns. A diagnostic for the log.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/record.h"
#include "core/playback/playback_report.h"

namespace vc {

// One presented frame.
struct PresentSample {
  double wall_ms = 0;  // after the play request
  double render_ms = 0;
  double frame_s = 0;  // the frame's time
  double clock_s = 0;  // the playback clock when it was shown
  double lateness_ms = 0;
  bool operator==(const PresentSample&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<PresentSample>) {
  using S = PresentSample;
  return record<S>("PresentSample", field("wall", &S::wall_ms), field("render", &S::render_ms),
                   field("frame", &S::frame_s), field("clock", &S::clock_s),
                   field("lateness", &S::lateness_ms));
}

// The start-up stages, in milliseconds after the play request.
enum class PlaybackStage : uint8_t {
  EngineReady,
  HandedOff,
  PumpStarted,
  DecoderReady,
  FirstAudio
};

struct PlaybackMetrics {
  bool source_fps_known = false;  // finite and positive
  double source_fps = 0;
  double start_s = 0;
  double pump_fps = 0;
  std::optional<double> engine_ready_ms;
  std::optional<double> handed_off_ms;
  std::optional<double> pump_started_ms;
  std::optional<double> decoder_ready_ms;
  std::optional<double> first_audio_ms;
  std::optional<PlaybackSourceInfo> source;
  std::vector<PresentSample> samples;
  uint64_t overran_slots = 0;
  uint64_t held_back_slots = 0;
};

[[nodiscard]] PlaybackMetrics new_playback_metrics(double start_s, double pump_fps,
                                                   bool source_fps_known, double source_fps);

// The first time given for a stage holds; later ones are ignored.
void set_playback_stage_ms(PlaybackMetrics& metrics, PlaybackStage stage, double ms);
void set_playback_source(PlaybackMetrics& metrics, PlaybackSourceInfo source);

// Also takes the first audio as the first sample whose clock moved past the start.
void record_present_sample(PlaybackMetrics& metrics, const PresentSample& sample);

[[nodiscard]] PlaybackReport finish_playback_metrics(const PlaybackMetrics& metrics,
                                                     double wall_end_ms, double clock_end_s,
                                                     double underrun_ms);

// p50, p95 and p99 at index ceil(q × n) − 1 of the values in total order; all
// zero for none.
[[nodiscard]] PercentileSummary percentile_summary(std::span<const double> values);

// The one-line text summary: "start 0.0s | first frame 12 ms, … | held back 0".
[[nodiscard]] std::string format_playback_metrics(const PlaybackReport& report);

// The report's compact JSON.
[[nodiscard]] std::string serialize_playback_metrics(const PlaybackReport& report);

}  // namespace vc
