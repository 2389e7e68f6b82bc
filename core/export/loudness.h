// Loudness conformance: EBU R 128 measurement through FFmpeg's ebur128
// filter, then either one plain gain or, when that gain would push the true
// peak past the target's ceiling, a second pass through loudnorm. The
// failures are the filter graph's own LoudnessGraphError.
#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/analysis/audio_analysis.h"
#include "core/export/loudness_normalization.h"
#include "core/media/audio_filter_graph.h"
#include "core/media/pcm_buffer.h"
#include "core/project/loudness.h"

namespace vc {

inline constexpr size_t kFilterChunkFrames = 8192;
inline constexpr double kQuietestRaisedLufs = -70.0;
inline constexpr std::string_view kMeasureChain = "ebur128=metadata=1:peak=true";

struct LoudnessLevels {
  double target_lufs = 0;
  double ceiling_dbtp = 0;
  bool operator==(const LoudnessLevels&) const = default;
};

// podcast −16 / −1, youtube −14 / −1, social −14 / −1.5, custom its own pair.
LoudnessLevels loudness_levels(const LoudnessTarget& target);

// ---- Feeding and draining a graph ---------------------------------------------------

// Pushes the whole frames of the samples in chunks of 8192 frames, stamped on
// from the frames pushed before, and drains after each chunk.
[[nodiscard]] std::expected<void, LoudnessGraphError> filter_audio_through_graph(
    AudioFilterGraph& graph, std::span<const float> samples);

// Takes every frame the sink has ready: the last metadata seen is kept, and
// the samples when the graph collects them. Only "try again" and end of
// stream end it quietly.
[[nodiscard]] std::expected<void, LoudnessGraphError> drain_audio_filter_graph(
    AudioFilterGraph& graph);

struct FinishedGraph {
  std::vector<float> samples;
  std::map<std::string, std::string> metadata;
};

// Ends the stream, drains the rest and frees the graph.
[[nodiscard]] std::expected<FinishedGraph, LoudnessGraphError> finish_audio_filter_graph(
    AudioFilterGraph&& graph);

// The reading in ebur128's metadata: "lavfi.r128.I" and
// "lavfi.r128.true_peak" must be there as numbers, though "nan" and "inf"
// are kept; a peak of 0 or less is −∞ dBTP; no "lavfi.r128.LRA" is 0.
[[nodiscard]] std::expected<LoudnessReading, LoudnessGraphError> ebur128_measurement(
    const std::map<std::string, std::string>& metadata);

// The same, where a loudness that is not finite counts as missing.
[[nodiscard]] std::expected<LoudnessReading, LoudnessGraphError> ebur128_reading(
    const std::map<std::string, std::string>& metadata);

// A measured loudness that is not finite counts as missing: no gain can be
// worked out from it.
[[nodiscard]] std::expected<LoudnessReading, LoudnessGraphError> finite_reading(
    const LoudnessReading& reading);

[[nodiscard]] std::expected<LoudnessReading, LoudnessGraphError> read_ebur128_metadata(
    AudioFilterGraph&& graph);

// ---- Measuring and conforming ---------------------------------------------------------

[[nodiscard]] std::expected<LoudnessReading, LoudnessGraphError> measure_loudness(
    const PcmBuffer& buffer);

// What conformance does for a reading: leave a quiet buffer alone, apply one
// gain, or run loudnorm with the chain given.
struct LeaveUnchanged {
  bool operator==(const LeaveUnchanged&) const = default;
};
struct PlainGain {
  double gain_db = 0;
  float factor = 1;  // 10^(gain / 20), narrowed
  bool operator==(const PlainGain&) const = default;
};
struct DynamicPass {
  double gain_db = 0;
  std::string chain;
  bool operator==(const DynamicPass&) const = default;
};
using LoudnessDecision = std::variant<LeaveUnchanged, PlainGain, DynamicPass>;

LoudnessDecision decide_loudness(const LoudnessReading& reading, const LoudnessTarget& target,
                                 uint32_t sample_rate);

// What conformance to the target would report for the reading, without
// running it: unchanged at or below -70 LUFS, the target after a dynamic
// pass, else the input raised by the plain gain.
LoudnessNormalization predicted_normalization(const LoudnessReading& reading,
                                              const LoudnessTarget& target);

// "loudnorm=I=-14.00:TP=-1.5:LRA=11:measured_I=-20.00:measured_TP=-2.00:
// measured_LRA=5.00:measured_thresh=-30.00:linear=true,aresample=48000"
std::string loudnorm_chain(const LoudnessLevels& levels, const LoudnessReading& reading,
                           uint32_t sample_rate);

struct Normalized {
  PcmBuffer buffer;
  LoudnessNormalization normalization;
};

// Brings the buffer to the target; the dynamic pass returns exactly the
// input's whole frames.
[[nodiscard]] std::expected<Normalized, LoudnessGraphError> normalize_loudness(
    PcmBuffer&& buffer, const LoudnessReading& reading, const LoudnessTarget& target);

// measure_loudness, then normalize_loudness with that reading.
[[nodiscard]] std::expected<Normalized, LoudnessGraphError> conform_loudness(
    PcmBuffer&& buffer, const LoudnessTarget& target);

}  // namespace vc
