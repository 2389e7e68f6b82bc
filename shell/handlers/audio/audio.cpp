/*
 * Answers the audio requests by splitting them into short dispatcher steps, run through OpPhases
 * prepare and commit, and media work done between them. The four scanning requests share run_scan,
 * which admits the scan, reports progress, runs the job and ends the work in that order. Requests
 * that only read go through prepare_then_job. A failed step returns its error at once, so a commit
 * is reached only after the work before it succeeded.
 */
#include "shell/handlers/audio/audio.h"

#include <array>
#include <filesystem>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/ipc/analysis_ops.h"
#include "core/ipc/audition_ops.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/source_scan_ops.h"
#include "shell/road/phases.h"
#include "shell/road/progress_events.h"

namespace vc::handlers {

namespace {

using road::OpPhases;
using road::ProgressFn;

// How a scan of each kind reports: its progress callback, and whether the
// handler opens with fraction 0 (the A / B sends only what its analysis reports).
struct ScanReport {
  // The lookup key; scan_report returns the first row whose kind matches.
  ScanKind kind;
  road::FractionProgress progress;
  // Governs only the event sent before the job; progress from the job itself is reported through
  // the sink either way.
  bool opening_event;
};

// Holds a row for each kind that the handlers below pass to run_scan. The size is fixed at 4, so
// dropping a row without lowering it would leave a zeroed entry and not a compile error.
constexpr std::array<ScanReport, 4> kScanReports{{
    {ScanKind::Analysis, road::FractionProgress::AnalysisScan, true},
    {ScanKind::Audition, road::FractionProgress::AuditionScan, false},
    {ScanKind::Waveform, road::FractionProgress::WaveformScan, true},
    {ScanKind::Reactions, road::FractionProgress::ReactionScan, true},
}};

// The reference points into the constexpr table and stays valid for the whole program. A kind
// without a row is a programming error, hence a throw and not an error reply.
const ScanReport& scan_report(ScanKind kind) {
  for (const ScanReport& report : kScanReports) {
    if (report.kind == kind) return report;
  }
  throw InternalError("no scan report for a scan kind");
}

// The request's phases under its row.
OpPhases request_phases(const IpcRequest& request, const host::AppHandle& app) {
  // The same name labels the request's phases and selects its row, so the two cannot disagree.
  const std::string_view op = op_name(request.op);
  return OpPhases(request.id, op, app, road::phases_of(op));
}

// The shared steps of a prepared scan: registered and its read turn taken
// where the row says (cancelled while queued ends here), the opening 0, the
// job over the sink make_sink(flag, reporter) builds with the kind's total,
// then the turn released and the scan unregistered.
template <class MakeSink, class Job>
auto run_scan(OpPhases& phases, ScanKind kind, const std::filesystem::path& source,
              MakeSink make_sink, Job job) -> std::invoke_result_t<Job&, ScanSink&> {
  // Admission comes before any event or sink, so a scan cancelled in the queue sends no opening 0
  // and its job does not start. Whether a read turn is taken is up to the row; the path is passed
  // in both cases.
  if (auto admitted = phases.admit(source); !admitted) {
    return std::unexpected(std::move(admitted.error()));
  }
  const ScanReport& report = scan_report(kind);
  const ProgressFn progress =
      road::emit_fraction_progress(report.progress, phases.event_context());
  // For the audition the callback is still built and handed to the sink; only this first call is
  // skipped.
  if (report.opening_event) progress(0.0f);
  ScanSink sink = phases.scan_sink(make_sink(phases.cancel_flag(), progress));
  // Runs after registration and the opening event, so a test that blocks here holds a scan that
  // other requests can already see and cancel.
  if (audio_seams().before_scan_job) audio_seams().before_scan_job(kind);
  // The job only borrows the sink, which must still be here to be moved into end_work. The result
  // is kept and not examined first, so a failed or cancelled job also gives back its turn and
  // registration.
  auto result = job(sink);
  phases.end_work(std::move(sink));
  return result;
}

// A prepare step, then a job over what it prepared, with no scan and no turn.
template <class Prepare, class Job>
ReplyOutcome prepare_then_job(const IpcRequest& request, const host::AppHandle& app,
                              Prepare prepare, Job job) {
  // admit is not called on this path, so there is no end_work to pair with it.
  OpPhases phases = request_phases(request, app);
  auto prepared = phases.prepare(prepare);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // The job gets a reference into prepared, which lives until the job has returned.
  return reply_outcome(job(*prepared));
}

}  // namespace

ReplyOutcome handle_analyze_audio(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::AnalyzeAudio>(request.op);
  OpPhases phases = request_phases(request, app);
  auto prepared = phases.prepare([&](Dispatcher& dispatcher) {
    return prepare_audio_analysis(dispatcher, op.source_id, op.audio_track);
  });
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // The prepare step gives either a finished analysis or a job to run. The finished one is
  // answered here, before run_scan, so a cached reply sends no scan events.
  if (auto* cached = std::get_if<AudioAnalysis>(&*prepared)) {
    return replies::AudioAnalyzed{std::move(*cached)};
  }
  // A reference into prepared, not a copy: the sink and the job read it during the scan, and the
  // commit then moves its key out, so the key must not be read after that.
  auto& job = std::get<AudioAnalysisJob>(*prepared);
  auto analysis = run_scan(
      phases, ScanKind::Analysis, job.key.media_path,
      [&](CancelFlag flag, ProgressFn progress) {
        return new_scan_sink(audio_analysis_scan_total(job), std::move(flag), std::move(progress));
      },
      [&](ScanSink& sink) { return analyze_audio_job(job, sink); });
  // A cancelled or failed scan leaves here, before the commit, so an earlier cached analysis stays
  // as it was.
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  // With no project open by now, nothing is stored and the reply stands.
  return phases.commit([&](Dispatcher& dispatcher) -> ReplyOutcome {
    return store_audio_analysis(dispatcher, std::move(job.key), std::move(*analysis));
  });
}

ReplyOutcome handle_audition_audio(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::AuditionAudio>(request.op);
  OpPhases phases = request_phases(request, app);
  auto plan =
      phases.prepare([&](Dispatcher& dispatcher) { return prepare_audition(dispatcher, op); });
  if (!plan) return std::unexpected(std::move(plan.error()));
  // The plan is used by reference for the total and for the clip, so it has to outlive the scan.
  // The built result is moved into the commit, which forms the reply.
  auto result = run_scan(
      phases, ScanKind::Audition, plan->source,
      [&](CancelFlag flag, ProgressFn progress) {
        return new_scan_sink(audition_scan_total(*plan), std::move(flag), std::move(progress));
      },
      [&](ScanSink& sink) { return map_error(build_audition_clip(*plan, sink)); });
  if (!result) return std::unexpected(std::move(result.error()));
  return phases.commit([&](Dispatcher& dispatcher) -> ReplyOutcome {
    return commit_audition(dispatcher, std::move(*result));
  });
}

ReplyOutcome handle_get_waveform_peaks(IpcRequest& request, const host::AppHandle& app) {
  // Bad arguments are refused before any phase starts, so the refusal does not depend on the
  // dispatcher.
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  const auto& op = std::get<ops::GetWaveformPeaks>(request.op);
  // A window means a bounded read, answered without registration or events. An empty result means
  // the whole source is wanted, and the scan below follows.
  if (const auto window = router_waveform_window(op.start_micros, op.end_micros)) {
    return prepare_then_job(
        request, app,
        [&](Dispatcher& dispatcher) { return resolve_source_audio(dispatcher, op.source_id); },
        [&](const SourceAudio& audio) {
          return get_waveform_window_job(audio.media_path, audio.voice_track, op.buckets, *window);
        });
  }
  OpPhases phases = request_phases(request, app);
  auto scan = phases.prepare(
      [&](Dispatcher& dispatcher) { return prepare_source_scan(dispatcher, op.source_id); });
  if (!scan) return std::unexpected(std::move(scan.error()));
  const auto peaks_progress = road::emit_waveform_peaks_progress(phases.event_context());
  // Takes peaks then fraction, while the emitter takes fraction then peaks. It captures the
  // emitter by reference, which holds because run_scan returns before either goes out of scope.
  const PartialPeaksCallback partial = [&](std::span<const float> peaks, float fraction) {
    peaks_progress(fraction, peaks);
  };
  // Two reports run side by side: the sink sends the plain fraction measured against the source's
  // duration, and partial sends the peaks found so far.
  return reply_outcome(run_scan(
      phases, ScanKind::Waveform, scan->media_path,
      [&](CancelFlag flag, ProgressFn progress) {
        return waveform_scan_sink(scan->duration_micros, std::move(flag), std::move(progress));
      },
      [&](ScanSink& sink) {
        return get_waveform_peaks_job(scan->media_path, scan->voice_track, op.buckets,
                                      scan->duration_micros, sink, partial);
      }));
}

ReplyOutcome handle_detect_reactions(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::DetectReactions>(request.op);
  OpPhases phases = request_phases(request, app);
  auto scan = phases.prepare(
      [&](Dispatcher& dispatcher) { return prepare_source_scan(dispatcher, op.source_id); });
  if (!scan) return std::unexpected(std::move(scan.error()));
  // A cancelled wait, a failed job and a finished one all come back as one result, which
  // reply_outcome turns into the reply; nothing is committed.
  return reply_outcome(run_scan(
      phases, ScanKind::Reactions, scan->media_path,
      [&](CancelFlag flag, ProgressFn progress) {
        return reaction_scan_sink(scan->duration_micros, std::move(flag), std::move(progress));
      },
      [&](ScanSink& sink) {
        return detect_reactions_job(scan->media_path, scan->voice_track, op.clip_secs, sink);
      }));
}

ReplyOutcome handle_measure_loudness(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::MeasureLoudness>(request.op);
  // Checked before the phases are made, so a bad target is answered at once even while another
  // request holds the dispatcher mutex.
  if (auto refused = check_loudness_target(op.target)) return std::unexpected(std::move(*refused));
  OpPhases phases = request_phases(request, app);
  auto prepared = phases.prepare(
      [&](Dispatcher& dispatcher) { return prepare_loudness_measurement(dispatcher, op); });
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // No scan: the turn's wait cannot be cancelled, and the job reports nothing.
  if (auto admitted = phases.admit(prepared->media_path); !admitted) {
    return std::unexpected(std::move(admitted.error()));
  }
  auto report = measure_loudness_job(*prepared, op.target);
  // No sink was made, so an empty argument takes its place. This comes before the report is
  // checked, so the read turn is given back after a failed measurement too.
  phases.end_work({});
  if (!report) return std::unexpected(std::move(report.error()));
  return replies::LoudnessMeasured{*report};
}

ReplyOutcome handle_get_audio_streams(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::GetAudioStreams>(request.op);
  return prepare_then_job(
      request, app,
      [&](Dispatcher& dispatcher) { return resolve_source_audio(dispatcher, op.source_id); },
      [](const SourceAudio& audio) {
        return get_audio_streams_job(audio.media_path, audio.voice_track);
      });
}

ReplyOutcome handle_get_audition_clip(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::GetAuditionClip>(request.op);
  // The stream comes from the request's stream_index, so only the media path is resolved and the
  // source's chosen voice track plays no part.
  return prepare_then_job(
      request, app,
      [&](Dispatcher& dispatcher) { return resolve_source_media(dispatcher, op.source_id); },
      [&](const std::filesystem::path& media) {
        return get_audition_clip_job(media, op.stream_index);
      });
}

ReplyOutcome handle_get_audio_stream_peaks(IpcRequest& request, const host::AppHandle& app) {
  // As with the waveform, the arguments are checked before the dispatcher is asked for the source.
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  const auto& op = std::get<ops::GetAudioStreamPeaks>(request.op);
  // The job reads clamp_prefix_secs(prefix_secs) seconds, as the one-shot row does.
  return prepare_then_job(
      request, app,
      [&](Dispatcher& dispatcher) { return resolve_source_media(dispatcher, op.source_id); },
      [&](const std::filesystem::path& media) {
        return get_audio_stream_peaks_job(media, op.stream_index, op.prefix_secs, op.buckets);
      });
}

ReplyOutcome handle_set_voice_track(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::SetVoiceTrack>(request.op);
  OpPhases phases = request_phases(request, app);
  // Clearing the choice reads no file, so it works while the file is missing.
  if (op.voice_track) {
    auto media = phases.prepare(
        [&](Dispatcher& dispatcher) { return resolve_source_media(dispatcher, op.source_id); });
    if (!media) return std::unexpected(std::move(media.error()));
    // Only success or failure matters here; the value found is dropped, and the commit stores the
    // track from the request.
    if (auto found = set_voice_track_job(*media, op.source_id, *op.voice_track); !found) {
      return std::unexpected(std::move(found.error()));
    }
  }
  // The dispatcher is free while the file is read, so the commit passes the source's id and not
  // anything resolved earlier.
  return reply_outcome(phases.commit([&](Dispatcher& dispatcher) {
    return commit_voice_track(dispatcher, op.source_id, op.voice_track);
  }));
}

ReplyOutcome handle_suggest_voice_track(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::SuggestVoiceTrack>(request.op);
  // Only suggests: there is no commit, so the source keeps its voice track until
  // handle_set_voice_track changes it.
  return prepare_then_job(
      request, app,
      [&](Dispatcher& dispatcher) { return resolve_source_media(dispatcher, op.source_id); },
      [](const std::filesystem::path& media) { return suggest_voice_track_job(media); });
}

AudioSeams& audio_seams() {
  // One instance for the process, made on first use, so a hook set by a test is the one run_scan
  // sees. It stays set until it is cleared.
  static AudioSeams seams;
  return seams;
}

}  // namespace vc::handlers
