// The operations that measure the programme's audio. The shell's router runs
// their steps apart; the rows run them back to back under the lock.
//
//   analyzeAudio     prepare_audio_analysis | analyze_audio_job | store_audio_analysis
//   measureLoudness  check_loudness_target (before the lock) |
//                    prepare_loudness_measurement | measure_loudness_job
//
// A repeated analyzeAudio of the same plan, file, track and source is answered
// from the session's cache at once: no job, no scan, no progress.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <variant>

#include "core/export/loudness_normalization.h"
#include "core/export/programme_analysis.h"
#include "core/ipc/audio_render_ops.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/ipc/reply.h"
#include "core/media/scan_sink.h"
#include "core/project/loudness.h"

namespace vc {

class Dispatcher;

// ---- analyzeAudio -------------------------------------------------------------------

// The source's media file, its probed duration, the plan when the session has
// its edit model loaded (it is not loaded here) and the file's stamp; the
// cached analysis when its key is equal, field by field.
[[nodiscard]] std::expected<std::variant<AudioAnalysis, AudioAnalysisJob>, IpcError>
prepare_audio_analysis(Dispatcher& dispatcher, SourceId source_id,
                       std::optional<uint32_t> audio_track);

// The media the job reads: the plan's length in microseconds, or the probed
// duration without a plan.
[[nodiscard]] int64_t audio_analysis_scan_total(const AudioAnalysisJob& job);

// A raised cancel flag gives cancelled "audio analysis was cancelled before it
// finished".
[[nodiscard]] std::expected<AudioAnalysis, IpcError> analyze_audio_job(const AudioAnalysisJob& job,
                                                                       ScanSink& sink);

// Replaces the session's cache, when a project is open; the reply either way.
replies::AudioAnalyzed store_audio_analysis(Dispatcher& dispatcher, AudioAnalysisKey key,
                                            AudioAnalysis analysis);

// scanProgress "analysis" events through the request's sink.
ReplyOutcome analyze_audio_one_shot(OpContext& context, ops::AnalyzeAudio& op);

// ---- measureLoudness ----------------------------------------------------------------

// A custom target out of range or not finite: invalid_command with the
// validator's text.
[[nodiscard]] std::optional<IpcError> check_loudness_target(const LoudnessTarget& target);

// The audio render preparation, without chapters or conformance.
[[nodiscard]] std::expected<PreparedAudioRender, IpcError> prepare_loudness_measurement(
    Dispatcher& dispatcher, const ops::MeasureLoudness& op);

// Measures the loudness alone, not cancellable; a loudness that is not finite
// is export_failed "loudness measurement failed: …".
[[nodiscard]] std::expected<LoudnessNormalization, IpcError> measure_loudness_job(
    const PreparedAudioRender& prepared, const LoudnessTarget& target);

// The target is checked after the plan and before the source.
ReplyOutcome measure_loudness_one_shot(OpContext& context, ops::MeasureLoudness& op);

}  // namespace vc
