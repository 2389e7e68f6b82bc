// An FFmpeg audio filter graph over interleaved float input, as loudness
// measurement uses it: a source named "in", the caller's chain, a sink named
// "out". Feeding and draining belong to the graph's users.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/media/ffmpeg.h"

namespace vc {

// The failures of the graph builder and of the loudness measurement over it.
struct MissingFilter {
  std::string name;
  bool operator==(const MissingFilter&) const = default;
};
struct GraphFailure {
  int code = 0;  // FFmpeg's
  bool operator==(const GraphFailure&) const = default;
};
struct MissingMeasurement {
  std::string key;
  bool operator==(const MissingMeasurement&) const = default;
};
using LoudnessGraphError = std::variant<MissingFilter, GraphFailure, MissingMeasurement>;

// "libavfilter abuffer is unavailable in this FFmpeg build",
// "loudness filter graph error: Invalid argument",
// "ebur128 produced no lavfi.r128.I metadata".
std::string loudness_graph_error_text(const LoudnessGraphError& error);

struct AudioFilterGraph {
  FilterGraphPtr graph;
  AVFilterContext* source = nullptr;    // "in" (abuffer), owned by the graph
  AVFilterContext* sink = nullptr;      // "out" (abuffersink), owned by the graph
  std::optional<uint64_t> layout_mask;  // of a mask-based (native) input layout
  int64_t samples_fed = 0;              // sample frames pushed in; stamps each input frame
  uint32_t sample_rate = 1;
  uint16_t channels = 1;
  bool keep_output = false;
  std::vector<float> output_samples;  // interleaved
  std::map<std::string, std::string> output_metadata;
};

// rate and channels of 0 count as 1; the input layout is FFmpeg's default for
// the channel count. The chain is followed by aformat=sample_fmts=flt.
[[nodiscard]] std::expected<AudioFilterGraph, LoudnessGraphError> build_audio_filter_graph(
    uint32_t sample_rate, uint16_t channels, std::string_view chain, bool keep_output);

}  // namespace vc
