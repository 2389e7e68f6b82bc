// Audience reactions (a laugh, applause): the steps of a level envelope that
// rise well above a rolling baseline, returned strongest first, each with a
// suggested clip around its peak.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/media/audio_errors.h"
#include "core/media/scan_sink.h"

namespace vc {

// One envelope value per 250 ms of the source's audio.
inline constexpr int64_t kReactionStepMicros = 250'000;

struct ReactionParams {
  uint64_t window = 0;        // steps of the rolling baseline window
  uint64_t min_gap = 0;       // steps after an accepted run before the next may start; 0 is 1
  uint64_t clip_steps = 0;    // steps of a candidate clip; 0 is 1
  float threshold_db = 0;     // how far above the baseline a run's steps are
  float floor_offset_db = 0;  // taken off the programme-wide reference
  bool use_floor = false;     // whether that reference bounds the baseline from below
  bool operator==(const ReactionParams&) const = default;
};

// Source times in microseconds; levels in dB, null on the wire when not finite.
struct ReactionCandidate {
  int64_t start_micros = 0;
  int64_t duration_micros = 0;
  int64_t peak_micros = 0;
  float prominence_db = 0;
  float level_db = 0;
  float baseline_db = 0;
  bool operator==(const ReactionCandidate&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<ReactionCandidate>) {
  return record<ReactionCandidate>("ReactionCandidate",
                                   field("start_micros", &ReactionCandidate::start_micros),
                                   field("duration_micros", &ReactionCandidate::duration_micros),
                                   field("peak_micros", &ReactionCandidate::peak_micros),
                                   field("prominence_db", &ReactionCandidate::prominence_db),
                                   field("level_db", &ReactionCandidate::level_db),
                                   field("baseline_db", &ReactionCandidate::baseline_db));
}

// What the reaction scan asks for: a 30 s baseline, a 5 s gap, clips of
// `clip_secs` (30 s when not given), 6.5 dB above the baseline.
ReactionParams reaction_scan_params(std::optional<uint32_t> clip_secs);

// The value of rank floor(p × (n − 1) / 100) among the values in ascending
// total order, selected in `scratch` (kept by the caller so that repeated
// calls allocate nothing); minus infinity for no values.
float percentile_select(std::span<const float> values, double p, std::vector<float>& scratch);

// The candidates of the envelope, by prominence, highest first, equal ones
// earliest first.
std::vector<ReactionCandidate> detect_reactions(std::span<const float> envelope,
                                                const ReactionParams& params);

struct ReactionScanCancelled {
  bool operator==(const ReactionScanCancelled&) const = default;
};
using ReactionScanResult = std::variant<std::vector<ReactionCandidate>, ReactionScanCancelled>;

// The candidates of a whole stream (none: the default one), decoded as mono
// 16 kHz into its level envelope with the sink's progress and cancel flag,
// then detected with reaction_scan_params(clip_secs). A finished decode
// reports 1.0 before the detection runs.
[[nodiscard]] std::expected<ReactionScanResult, AudioStreamError> scan_reaction_candidates(
    const std::filesystem::path& path, std::optional<int64_t> stream_index,
    std::optional<uint32_t> clip_secs, ScanSink& sink);

}  // namespace vc
