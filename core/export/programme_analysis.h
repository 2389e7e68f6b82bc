// Measuring a programme's audio: its loudness alone, or, for the audio
// analysis, also its noise floor, room echo and dynamics. One render of the
// programme feeds the loudness graph and the three collectors, so the audio is
// read once for all four readings. The audio analysis and its verdicts are
// built here too; the dispatcher caches them per session.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <variant>

#include "core/analysis/audio_analysis.h"
#include "core/analysis/levels.h"
#include "core/base/file_stamp.h"
#include "core/edit/ids.h"
#include "core/edit/render_plan.h"
#include "core/export/export_error.h"
#include "core/media/audio_filter_graph.h"
#include "core/media/media_index_error.h"
#include "core/media/scan_sink.h"
#include "core/playback/render_stream.h"

namespace vc {

// What an analysis was taken of: an equal key on an unchanged file answers
// from the cache.
struct AudioAnalysisKey {
  SourceId source_id = 0;
  std::optional<uint32_t> audio_track;
  std::filesystem::path media_path;  // absolute
  uint64_t file_size = 0;            // 0 when the file cannot be inspected
  std::optional<FileTime> modified;  // none when the file cannot be inspected
  std::optional<RenderPlan> plan;    // none: the session had no edit model loaded
  bool operator==(const AudioAnalysisKey&) const = default;
};

// The key and what the job needs beyond it.
struct AudioAnalysisJob {
  AudioAnalysisKey key;
  int64_t probed_duration_micros = 0;  // 0 when the stored probe has none
};

// The stamp fields of a key: size 0 and no time when the file cannot be read.
AudioAnalysisKey audio_analysis_key(SourceId source_id, std::optional<uint32_t> audio_track,
                                    std::filesystem::path media_path,
                                    std::optional<RenderPlan> plan);

// The statistics are taken only by a full measurement.
struct ProgrammeMeasurement {
  LoudnessReading loudness;  // the integrated loudness may be NaN or infinite
  std::optional<NoiseFloorReading> noise;
  std::optional<RoomEchoReading> room_echo;
  std::optional<double> dynamics_spread_db;
  bool operator==(const ProgrammeMeasurement&) const = default;
};

// The render's error, the loudness graph's (building, feeding or reading
// it), the media index's when the source's length is needed, or the raised
// cancel flag.
struct ProgrammeAnalysisError {
  std::variant<RenderStreamError, LoudnessGraphError, MediaIndexError, Cancelled> cause;
  bool operator==(const ProgrammeAnalysisError&) const = default;
};

// Renders the programme in the chosen stream's own rate and channels and
// measures it with "ebur128=metadata=1:peak=true"; with `full`, also the
// noise floor, the room echo (500 to 4000 Hz in 5 ms steps) and the dynamics
// (50 ms windows). The sink counts the frames and may stop the render.
[[nodiscard]] std::expected<ProgrammeMeasurement, ProgrammeAnalysisError>
measure_programme_loudness(const RenderPlan& plan, const std::filesystem::path& media_path,
                           std::optional<uint32_t> audio_track, bool full, ScanSink& sink);

// Where a reading becomes a verdict.
struct AudibilityThresholds {
  double noise_below_speech_db;   // a floor nearer the speech than this is audible
  double room_echo_rt60_s;        // from this decay time on, room echo is audible...
  uint64_t room_echo_min_decays;  // ...when at least this many decays were measured
  double flattened_spread_db;     // a spread below this is flattened
};
inline constexpr AudibilityThresholds kAudibility{32.0, 0.15, 5, 2.6};

// The analysis of a measurement: declined "noAudio", with no reading at
// all, unless the loudness is above -70 LUFS and all three of its numbers
// are finite.
AudioAnalysis audio_analysis_of(const ProgrammeMeasurement& measurement, uint64_t programme_ms,
                                AnalysisBasis basis);

// One play over the whole source, or nothing for a source of no length.
RenderPlan whole_source_plan(const Rational& duration);

// The job: the plan of the key, else one play over the whole source (its
// length from the media index); an empty programme is declined without
// reading audio. A finished job reports 1.0 to the sink.
[[nodiscard]] std::expected<AudioAnalysis, ProgrammeAnalysisError> analyze_audio(
    const AudioAnalysisJob& job, ScanSink& sink);

}  // namespace vc
