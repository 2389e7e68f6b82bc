/*
 * Makes two kinds of listening excerpt: a WAV clip of one stream, and a pair of clips of one
 * stretch under two treatments. For the pair, prepare_audition reads the session into a plan,
 * build_audition_clip works from that plan, and commit_audition returns to the session to store
 * the analysis that came back. What either side asks for is joined, so both share one window, one
 * set of speech spans and one loudness analysis. The one-shot functions run the steps back to
 * back.
 */
#include "core/ipc/audition_ops.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/base64.h"
#include "core/captions/caption_cues.h"
#include "core/captions/caption_words.h"
#include "core/export/audition.h"
#include "core/ipc/analysis_ops.h"
#include "core/ipc/audio_render_ops.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/event.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/op.h"
#include "core/project/sources.h"
#include "core/time/tick_grid.h"

namespace vc {

// Works from a path and a stream index alone, so it can run without the dispatcher once the caller
// has resolved the path.
std::expected<replies::AuditionClip, IpcError> get_audition_clip_job(
    const std::filesystem::path& media_path, uint32_t stream_index) {
  std::expected<AuditionClip, AudioRangeError> clip = build_audition_wav(media_path, stream_index);
  if (!clip) return std::unexpected(to_ipc_error(clip.error()));
  return replies::AuditionClip{base64_encode(clip->wav), clip->sample_rate,
                               std::move(clip->windows)};
}

ReplyOutcome get_audition_clip_one_shot(OpContext& context, ops::GetAuditionClip& op) {
  auto media = resolve_source_media(context.dispatcher, op.source_id);
  if (!media) return std::unexpected(std::move(media.error()));
  return reply_outcome(get_audition_clip_job(*media, op.stream_index));
}

// ---- auditionAudio ------------------------------------------------------------------

namespace {

constexpr std::string_view kCleanupNeedsWords =
    "audio cleanup needs a transcript: it uses the transcribed words to decide which parts of "
    "the recording are speech. Transcribe this source first.";

// The result is one of three states: monostate when neither side has a target, a job when the
// loudness still has to be measured, or a keyed analysis when the session's cache already holds
// it. One analysis serves both sides, even when their targets differ.
std::expected<AuditionLoudnessSource, IpcError> audition_loudness(Dispatcher& dispatcher,
                                                                  const ops::AuditionAudio& op) {
  if (!op.a.loudness && !op.b.loudness) return std::monostate{};
  auto prepared = prepare_audio_analysis(dispatcher, op.source_id, op.audio_track);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (auto* job = std::get_if<AudioAnalysisJob>(&*prepared)) return std::move(*job);
  // The cache answered, so its key is this analysis's.
  return KeyedAudioAnalysis{dispatcher.session->audio_analysis->key,
                            std::move(std::get<AudioAnalysis>(*prepared))};
}

// The 16 s of the programme that hold the most words.
std::expected<MillisSpan, IpcError> word_window(const EditModel& model,
                                                const RenderPlan& programme) {
  auto cues = map_error(build_caption_cues(model.transcript, model.edit_state, {}, false));
  if (!cues) return std::unexpected(std::move(cues.error()));
  std::vector<MillisSpan> spans;
  for (const CueSpanMs& span : cue_spans_ms(*cues)) spans.push_back({span.start_ms, span.end_ms});
  // The exact duration becomes whole microseconds and is then divided down to milliseconds: 10 s
  // gives 10,000,000 and then 10,000. A fraction of a millisecond is dropped.
  const MillisSpan window =
      choose_audition_window(spans, rational_to_micros(programme.output_duration) / 1000);
  // prepare_audition uses both bounds as numerators over 1000, so a negative one is turned into an
  // arithmetic error first. The start is tested before the end, and 0 passes.
  for (const int64_t bound : {window.start_ms, window.end_ms}) {
    if (bound < 0) {
      return std::unexpected(
          to_ipc_error(RationalError{RationalErrorKind::NegativeNumerator, bound}));
    }
  }
  return window;
}

}  // namespace

std::expected<AuditionPlan, IpcError> prepare_audition(Dispatcher& dispatcher,
                                                       const ops::AuditionAudio& op) {
  auto media = find_source_media(dispatcher, op.source_id);
  if (!media) return std::unexpected(std::move(media.error()));
  // Targets are checked before any analysis is prepared. When both are out of range, the message
  // is about side a.
  for (const AuditionTreatment* side : {&op.a, &op.b}) {
    if (!side->loudness) continue;
    if (auto refused = check_loudness_target(*side->loudness)) {
      return std::unexpected(std::move(*refused));
    }
  }
  const bool cleanup = op.a.cleanup || op.b.cleanup;
  const bool room_echo = op.a.room_echo || op.b.room_echo;
  auto loudness = audition_loudness(dispatcher, op);
  if (!loudness) return std::unexpected(std::move(loudness.error()));
  // Used without a null test: with no project open, find_source_media has already returned its
  // error.
  ProjectSession& session = *dispatcher.session;
  auto channels = map_error(probe_audio_channels(session.project, op.source_id));
  if (!channels) return std::unexpected(std::move(channels.error()));
  // Window, programme and speech spans start empty and stay empty on the path without an edit
  // model.
  AuditionPlan plan{op.audio_track, std::nullopt, std::move(*loudness),
                    op.a,           op.b,         std::move(*media),
                    std::nullopt,   std::nullopt, channels->value_or(2)};
  // A missing edit model is no error in itself. Only cleanup and room echo depend on the words, so
  // a comparison of loudness alone still gets its plan.
  if (!session.edit_model) {
    if (cleanup || room_echo)
      return std::unexpected(invalid_command(std::string(kCleanupNeedsWords)));
    return plan;
  }

  auto programme = plan_audio_render(dispatcher);
  if (!programme) return std::unexpected(std::move(programme.error()));
  auto window = word_window(*session.edit_model, *programme);
  if (!window) return std::unexpected(std::move(window.error()));
  // Milliseconds over 1000 give exact seconds, so 2500 becomes two and a half without rounding.
  // The speech spans then count from the window's start, not the programme's.
  const CaptionRange span{rational_reduce(window->start_ms, 1000),
                          rational_reduce(window->end_ms, 1000)};
  auto speech = cleanup_speech_spans(dispatcher, room_echo, cleanup, span, false);
  if (!speech) return std::unexpected(std::move(speech.error()));
  // Just the intervals are taken; which side wants which stage is already in the plan's copies of
  // op.a and op.b.
  if (*speech) plan.speech_spans = std::move((*speech)->speech_spans);
  plan.window = *window;
  plan.programme = std::move(*programme);
  return plan;
}

int64_t audition_scan_total(const AuditionPlan& plan) {
  const auto* job = std::get_if<AudioAnalysisJob>(&plan.loudness);
  return job ? audio_analysis_scan_total(*job) : 0;
}

replies::AudioAuditioned commit_audition(Dispatcher& dispatcher, AuditionResult result) {
  // Set when the job measured an analysis or reused the cached one, which is then stored again.
  // The store's return value is dropped, so the reply is built from the pair in either case.
  if (result.analysis) {
    (void)store_audio_analysis(dispatcher, std::move(result.analysis->key),
                               std::move(result.analysis->analysis));
  }
  return replies::AudioAuditioned{std::move(result.pair)};
}

ReplyOutcome audition_audio_one_shot(OpContext& context, ops::AuditionAudio& op) {
  auto plan = prepare_audition(context.dispatcher, op);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // The null second argument means there is no cancel flag. The callback borrows context by
  // reference, so the sink must not outlive this call.
  ScanSink sink = new_scan_sink(audition_scan_total(*plan), nullptr, [&](float fraction) {
    context.sink.emit(events::ScanProgress{ScanKind::Audition, fraction, std::nullopt});
  });
  auto result = map_error(build_audition_clip(*plan, sink));
  if (!result) return std::unexpected(std::move(result.error()));
  return commit_audition(context.dispatcher, std::move(*result));
}

}  // namespace vc
