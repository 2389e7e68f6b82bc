// The report of one canvas play run, a diagnostic for the log: start-up stage
// times, how regularly and how late frames were presented, A/V drift and
// audio underruns. Every member is written; a float that is not finite, like
// an absent value, is null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

// A distribution of one per-frame timing over the run, in milliseconds.
struct PercentileSummary {
  double p50 = 0;
  double p95 = 0;
  double p99 = 0;
  double max = 0;
  bool operator==(const PercentileSummary&) const = default;
};

struct PlaybackSourceInfo {
  std::string file;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string source_pixel;  // the source's pixel format name
  std::string frames;        // the output frames: "Rgba8" or "Nv12"
  bool operator==(const PlaybackSourceInfo&) const = default;
};

// Suffixes give the unit: _s seconds, _ms milliseconds, _fps frames per
// second, _pct percent, _per_s per second.
struct PlaybackReport {
  std::optional<PlaybackSourceInfo> source;
  double start_position_s = 0;
  double wall_s = 0;
  double media_advanced_s = 0;
  double pump_fps = 0;
  std::optional<double> source_fps;
  std::optional<double> engine_ready_ms;
  std::optional<double> handed_off_ms;
  std::optional<double> pump_started_ms;
  std::optional<double> decoder_ready_ms;
  std::optional<double> first_frame_ms;
  std::optional<double> first_audio_ms;
  uint64_t frames_presented = 0;
  uint64_t distinct_frames = 0;
  std::optional<uint64_t> frames_expected;
  std::optional<uint64_t> dropped_frames;
  std::optional<double> dropped_pct;
  double budget_ms = 0;
  PercentileSummary produce_ms;
  uint64_t over_budget_frames = 0;
  uint64_t overran_slots = 0;
  uint64_t held_back_slots = 0;
  PercentileSummary present_interval_ms;
  PercentileSummary present_lateness_ms;
  double hitch_ms_per_s = 0;
  PercentileSummary av_offset_abs_ms;
  std::optional<double> av_offset_max_ms;
  std::optional<double> av_offset_min_ms;
  uint64_t stalls = 0;
  double stall_total_ms = 0;
  double longest_gap_ms = 0;
  double audio_underrun_ms = 0;
  bool operator==(const PlaybackReport&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<PercentileSummary>) {
  return record<PercentileSummary>("PercentileSummary", field("p50", &PercentileSummary::p50),
                                   field("p95", &PercentileSummary::p95),
                                   field("p99", &PercentileSummary::p99),
                                   field("max", &PercentileSummary::max));
}

template <class = void>
constexpr auto json_record(RecordTag<PlaybackSourceInfo>) {
  return record<PlaybackSourceInfo>("PlaybackSourceInfo", field("file", &PlaybackSourceInfo::file),
                                    field("width", &PlaybackSourceInfo::width),
                                    field("height", &PlaybackSourceInfo::height),
                                    field("sourcePixel", &PlaybackSourceInfo::source_pixel),
                                    field("frames", &PlaybackSourceInfo::frames));
}

template <class = void>
constexpr auto json_record(RecordTag<PlaybackReport>) {
  using R = PlaybackReport;
  return record<R>(
      "PlaybackReport", field("source", &R::source), field("startPositionS", &R::start_position_s),
      field("wallS", &R::wall_s), field("mediaAdvancedS", &R::media_advanced_s),
      field("pumpFps", &R::pump_fps), field("sourceFps", &R::source_fps),
      field("engineReadyMs", &R::engine_ready_ms), field("handedOffMs", &R::handed_off_ms),
      field("pumpStartedMs", &R::pump_started_ms), field("decoderReadyMs", &R::decoder_ready_ms),
      field("firstFrameMs", &R::first_frame_ms), field("firstAudioMs", &R::first_audio_ms),
      field("framesPresented", &R::frames_presented), field("distinctFrames", &R::distinct_frames),
      field("framesExpected", &R::frames_expected), field("droppedFrames", &R::dropped_frames),
      field("droppedPct", &R::dropped_pct), field("budgetMs", &R::budget_ms),
      field("produceMs", &R::produce_ms), field("overBudgetFrames", &R::over_budget_frames),
      field("overranSlots", &R::overran_slots), field("heldBackSlots", &R::held_back_slots),
      field("presentIntervalMs", &R::present_interval_ms),
      field("presentLatenessMs", &R::present_lateness_ms), field("hitchMsPerS", &R::hitch_ms_per_s),
      field("avOffsetAbsMs", &R::av_offset_abs_ms), field("avOffsetMaxMs", &R::av_offset_max_ms),
      field("avOffsetMinMs", &R::av_offset_min_ms), field("stalls", &R::stalls),
      field("stallTotalMs", &R::stall_total_ms), field("longestGapMs", &R::longest_gap_ms),
      field("audioUnderrunMs", &R::audio_underrun_ms));
}

}  // namespace vc
