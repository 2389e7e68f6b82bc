/*
 * Answers analyzeAudio and measureLoudness as chains of small steps. A preparation reads the open
 * project, a job then works from the prepared values without touching the dispatcher, and the
 * analysis has a last step that writes its result back to the session. The key made by the
 * preparation travels inside the job and ends up in the session's cache, where the next
 * preparation compares it with a new one. The one-shot functions run the steps in that order and
 * stop at the first error.
 */
#include "core/ipc/analysis_ops.h"

#include <utility>

#include "core/export/loudness.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/event.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/op.h"
#include "core/project/sources.h"
#include "core/time/tick_grid.h"

namespace vc {

// ---- analyzeAudio -------------------------------------------------------------------

std::expected<std::variant<AudioAnalysis, AudioAnalysisJob>, IpcError> prepare_audio_analysis(
    Dispatcher& dispatcher, SourceId source_id, std::optional<uint32_t> audio_track) {
  auto media = find_source_media(dispatcher, source_id);
  if (!media) return std::unexpected(std::move(media.error()));
  // Dereferenced without a test, so a project must be open by this point.
  ProjectSession& session = *dispatcher.session;
  auto duration = map_error(probe_duration_micros(session.project, source_id));
  if (!duration) return std::unexpected(std::move(duration.error()));
  // Stays empty without an edit model, and the scan total then falls back to the probed duration.
  // The plan is part of the key, so an edit that changes it makes the cached analysis miss.
  std::optional<RenderPlan> plan;
  if (session.edit_model) {
    auto built = edit_render_plan(*session.edit_model);
    if (!built) return std::unexpected(std::move(built.error()));
    plan = std::move(*built);
  }
  // A probe can succeed without giving a length; the job then carries 0.
  AudioAnalysisJob job{
      audio_analysis_key(source_id, audio_track, std::move(*media), std::move(plan)),
      duration->value_or(0)};
  // The analysis is copied out, so the cache entry stays for the next request.
  if (session.audio_analysis && session.audio_analysis->key == job.key) {
    return session.audio_analysis->analysis;
  }
  return job;
}

int64_t audio_analysis_scan_total(const AudioAnalysisJob& job) {
  if (!job.key.plan) return job.probed_duration_micros;
  return rational_to_micros(job.key.plan->output_duration);
}

std::expected<AudioAnalysis, IpcError> analyze_audio_job(const AudioAnalysisJob& job,
                                                         ScanSink& sink) {
  return map_error(analyze_audio(job, sink));
}

replies::AudioAnalyzed store_audio_analysis(Dispatcher& dispatcher, AudioAnalysisKey key,
                                            AudioAnalysis analysis) {
  // The project may have been closed while the job ran apart from the lock. The cache gets a copy,
  // because the reply below moves the analysis away.
  if (dispatcher.session)
    dispatcher.session->audio_analysis = CachedAudioAnalysis{std::move(key), analysis};
  return replies::AudioAnalyzed{std::move(analysis)};
}

ReplyOutcome analyze_audio_one_shot(OpContext& context, ops::AnalyzeAudio& op) {
  auto prepared = prepare_audio_analysis(context.dispatcher, op.source_id, op.audio_track);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (auto* cached = std::get_if<AudioAnalysis>(&*prepared)) {
    return replies::AudioAnalyzed{std::move(*cached)};
  }
  auto& job = std::get<AudioAnalysisJob>(*prepared);
  ScanSink sink = new_scan_sink(audio_analysis_scan_total(job), nullptr, [&](float fraction) {
    context.sink.emit(events::ScanProgress{ScanKind::Analysis, fraction, std::nullopt});
  });
  auto analysis = analyze_audio_job(job, sink);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  // job refers into prepared, so its key may be moved out only now that the scan no longer reads
  // it.
  return store_audio_analysis(context.dispatcher, std::move(job.key), std::move(*analysis));
}

// ---- measureLoudness ----------------------------------------------------------------

std::optional<IpcError> check_loudness_target(const LoudnessTarget& target) {
  // The sense is turned round here: a valid target gives an empty result, and a value means
  // refusal.
  auto valid = validate_loudness_target(target);
  if (valid) return std::nullopt;
  return invalid_command(std::move(valid.error()));
}

namespace {

// Both ways of running measureLoudness take their request from here, so they prepare the same
// audio.
AudioRenderRequest loudness_render_request(const ops::MeasureLoudness& op) {
  return AudioRenderRequest{op.source_id, false, false, op.audio_track};
}

}  // namespace

std::expected<PreparedAudioRender, IpcError> prepare_loudness_measurement(
    Dispatcher& dispatcher, const ops::MeasureLoudness& op) {
  return prepare_audio_render(dispatcher, loudness_render_request(op));
}

std::expected<LoudnessNormalization, IpcError> measure_loudness_job(
    const PreparedAudioRender& prepared, const LoudnessTarget& target) {
  ScanSink inert;
  auto measured = map_error(measure_programme_loudness(prepared.plan, prepared.media_path,
                                                       prepared.audio_track, false, inert));
  if (!measured) return std::unexpected(std::move(measured.error()));
  // Digital silence can measure as minus infinity, from which no gain can be predicted.
  auto reading = finite_reading(measured->loudness);
  if (!reading) return std::unexpected(to_ipc_error(ProgrammeAnalysisError{reading.error()}));
  return predicted_normalization(*reading, target);
}

ReplyOutcome measure_loudness_one_shot(OpContext& context, ops::MeasureLoudness& op) {
  // Planned on its own instead of through prepare_loudness_measurement, so that the target check
  // fits in between. A bad target together with an unknown source is answered with the target's
  // error.
  auto plan = plan_audio_render(context.dispatcher);
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (auto refused = check_loudness_target(op.target)) return std::unexpected(std::move(*refused));
  auto prepared =
      prepare_audio_render(context.dispatcher, std::move(*plan), loudness_render_request(op));
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto report = measure_loudness_job(*prepared, op.target);
  if (!report) return std::unexpected(std::move(report.error()));
  return replies::LoudnessMeasured{*report};
}

}  // namespace vc
