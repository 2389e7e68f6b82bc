/*
 * Exports the programme as a video in two steps and answers two hardware queries.
 * prepare_video_export reads the session and fills a PreparedVideoExport; export_video_job then
 * takes that record by value, places burnt-in captions if sample times were set, and passes the
 * renderer its inputs. export_video_one_shot runs both between two progress events. Failures come
 * back as an IpcError, and the first one ends the step it occurs in. The hardware probe reports
 * through the event sink instead, each attempt first and then the two selections drawn from the
 * finished report.
 */
#include "core/ipc/video_export_ops.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/analysis/face_framing.h"
#include "core/captions/caption_cues.h"
#include "core/edit/bucket_times.h"
#include "core/edit/word_view.h"
#include "core/export/acceleration_report.h"
#include "core/export/hw_accel_probe.h"
#include "core/export/render_programme.h"
#include "core/ipc/analysis_ops.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/event.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/export_ops.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/op.h"
#include "core/ipc/playback_ops.h"
#include "core/ipc/session.h"
#include "core/project/meta.h"
#include "core/time/tick_grid.h"
#include "core/transcribe/backend_selection.h"

namespace vc {

namespace {

// A short-form export's encode settings, in the renderer's order: the bit-rate
// cap, the widest frame, the B-frames, the platform flag and conformance.
constexpr uint64_t kConformantBitRateCap = 25'000'000;
// Applied together with the bit-rate cap: encode_profile sets both for a short form and neither
// otherwise.
constexpr uint32_t kConformantMaxWidth = 1920;
// Unlike the two limits above, this goes into the spec of every form.
constexpr uint32_t kBFrames = 2;


// The cues of the span in whole milliseconds from its start.
std::expected<std::vector<CaptionSpan>, IpcError> soft_caption_cues(
    std::span<const CaptionCue> cues, const CaptionRange& span) {
  // The start is subtracted while the times are still rational, before the conversion to
  // milliseconds. A cue at 1 s on the programme, in a span that starts at 1 s, comes out at 0 ms.
  auto rebased = rebase_cue_times(cues, span.start);
  if (!rebased) return std::unexpected(to_ipc_error(rebased.error()));
  return cues_to_ms_spans(*rebased);
}

// The span's length: the range's end less its start, else the programme's.
std::expected<Rational, IpcError> export_span_length(const CaptionRange& span,
                                                  const RenderPlan& plan) {
  // An open end stands for the whole programme, so the plan's duration is returned as it is and
  // the start is not subtracted.
  if (!span.end) return plan.output_duration;
  // The result has two layers: the outer one carries an arithmetic error, the inner one is empty
  // when the end lies before the start. A start of 5 s with an end of 4 s passes the first check
  // and is refused by the second.
  auto length = map_error(rational_checked_sub(*span.end, span.start));
  if (!length) return std::unexpected(std::move(length.error()));
  if (!*length) {
    return std::unexpected(IpcError{IpcErrorCode::Arithmetic, "clip span end precedes its start"});
  }
  return **length;
}

// With burn-in, the captions in the stored style over the span's overlays,
// from the span's cues when the soft captions built them already; without
// it, the overlays alone, none when the span has none.
std::expected<std::optional<ExportOverlays>, IpcError> export_overlays(
    Dispatcher& dispatcher, const EditModel& model, const OverlaySpan& span,
    const ops::ExportVideo& op, const std::optional<std::vector<CaptionCue>>& cues,
    MediaOverlays media) {
  // The stored style is read in this branch alone, so an export without burn-in cannot be refused
  // because of it.
  if (op.burn_in_captions) {
    auto session = require_open_project(dispatcher);
    if (!session) return std::unexpected(std::move(session.error()));
    auto style = map_error(get_caption_style((*session)->project));
    if (!style) return std::unexpected(std::move(style.error()));
    // These cues still carry programme times, because soft_caption_cues rebased a copy; burn-in
    // needs them that way.
    if (cues) return burn_in_overlay_plan(*cues, model, span, *style, std::move(media));
    return burn_in_overlay_plan(model, span, op.punctuation_cues, *style, std::move(media));
  }
  // The timeline may be null; the text overlays are then an empty list and the media overlays
  // still count.
  const Timeline* timeline = edit_timeline(model.edit_state);
  ExportOverlays overlays;
  overlays.items = {std::move(media.images),
                    timeline ? connected_text_overlays(*timeline, span)
                             : std::vector<TextOverlayEvent>{},
                    std::move(media.videos)};
  // Returning none rather than an empty set lets later steps take a present value to mean that
  // there is something to draw.
  if (overlays.items.empty()) return std::nullopt;
  return overlays;
}

// Nine instants in the middles of nine equal parts of the span, only where
// captions are burnt in and placed automatically.
std::expected<std::optional<std::vector<Rational>>, IpcError> placement_samples(
    const ops::ExportVideo& op, const std::optional<ExportOverlays>& overlays,
    const Rational& start, const Rational& length) {
  // Overlays can exist without burn-in, for images, videos or text alone, so both levels are
  // tested before captions are assumed.
  if (!op.auto_caption_placement || !overlays || !overlays->burn_in) return std::nullopt;
  // For a span that starts at 0 and lasts 9 s the instants are 0.5 s, 1.5 s and so on up to 8.5 s.
  return map_error(bucket_midpoint_times(start, length, kPlacementSamples));
}

// The renderer's inputs from the prepared record.
ExportInputs render_inputs(PreparedVideoExport prepared, const std::filesystem::path& output_path,
                           VideoExportProgress progress) {
  // The record is taken by value and its larger members are moved out, so the caller must read
  // what it still needs before handing it over.
  ExportInputs inputs;
  inputs.plan = std::move(prepared.plan);
  inputs.source = std::move(prepared.media_path);
  inputs.span = prepared.span;
  // Without a frame the decode size and crop position keep the defaults of ExportInputs.
  if (prepared.frame) {
    inputs.options.decode.size = VideoSize{prepared.frame->width, prepared.frame->height};
    inputs.options.decode.crop_position = prepared.frame->position;
  }
  inputs.options.fps_clamp = prepared.fps_clamp;
  inputs.output = output_path;
  inputs.captions = std::move(prepared.soft_captions);
  inputs.overlays = std::move(prepared.overlays);
  if (prepared.loudness) inputs.loudness = LoudnessConform{*prepared.loudness};
  inputs.spec = prepared.encode;
  inputs.audio_track = prepared.audio_track;
  // The treatment stays unset when the record has no cleanup; otherwise the chain is built here
  // from the speech spans and the two settings.
  if (prepared.cleanup) {
    AudioTreatmentChain chain;
    apply_cleanup_request(chain, {std::move(prepared.cleanup->speech_spans),
                                  prepared.cleanup->room_echo, prepared.cleanup->cleanup});
    inputs.treatment = std::move(chain);
  }
  inputs.progress.callback = std::move(progress);
  return inputs;
}

// Where the burnt-in captions leave the speaker's face clear.
void place_captions(PreparedVideoExport& prepared) {
  // The overlays, their burn-in and the samples are dereferenced unchecked; export_video_job tests
  // all three before the call. The reference makes the placement land in the record that is
  // rendered next.
  BurnInCaptions& burn_in = *prepared.overlays->burn_in;
  const std::optional<CropFraming>& frame = prepared.frame;
  // Without a frame the request says so by its false flag, with a size of 0 by 0 and the centred
  // position 0.5.
  const FramingRequest request{
      prepared.media_path, *prepared.placement_samples, frame ? frame->position : 0.5,
      FrameSetting{frame.has_value(), frame ? frame->width : 0, frame ? frame->height : 0}};
  burn_in.placement = detect_faces_for_framing(prepared.plan, request, burn_in.style);
}

}  // namespace

// An empty optional compares unequal to ShortForm, so a missing form gets the same spec as a long
// one. The fields are filled by position and must follow the order in EncodeSpec.
EncodeSpec encode_profile(std::optional<VideoForm> form) {
  const bool conformant = form == VideoForm::ShortForm;
  return EncodeSpec{conformant ? std::optional(kConformantBitRateCap) : std::nullopt,
                    conformant ? std::optional(kConformantMaxWidth) : std::nullopt, kBFrames,
                    conformant, conformant};
}

// Fills the record step by step and returns it only when every step has succeeded. The order of
// the steps decides which error a request with several problems gets.
std::expected<PreparedVideoExport, IpcError> prepare_video_export(Dispatcher& dispatcher,
                                                                  const ops::ExportVideo& op) {
  auto plan = plan_audio_render(dispatcher);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // The double dereference has no check of its own and relies on plan_audio_render having
  // succeeded, so it must stay below that test. The model is a reference into the session, not a
  // copy.
  const EditModel& model = **edit_model_of_session(dispatcher);
  auto range = resolve_export_range(model, op.clip_id);
  if (!range) return std::unexpected(std::move(range.error()));
  // The check answers with a refusal or with nothing, so here a value means failure.
  if (op.loudness) {
    if (auto refused = check_loudness_target(*op.loudness)) {
      return std::unexpected(std::move(*refused));
    }
  }
  auto length = export_span_length(*range, *plan);
  if (!length) return std::unexpected(std::move(length.error()));

  PreparedVideoExport prepared;
  // The end may stay empty for the whole programme; span_length beside it always holds a definite
  // length.
  prepared.span = OutputRange{range->start, range->end};
  prepared.span_length = *length;
  // The soft captions and the burnt-in ones are the same cues of the span:
  // built once, here when there are soft captions, else for the burn-in.
  std::optional<std::vector<CaptionCue>> cues;
  if (op.include_captions) {
    auto built = build_caption_cues(model.transcript, model.edit_state, *range,
                                    op.punctuation_cues);
    if (!built) return std::unexpected(to_ipc_error(built.error()));
    cues = std::move(*built);
    auto soft = soft_caption_cues(*cues, *range);
    if (!soft) return std::unexpected(std::move(soft.error()));
    prepared.soft_captions = std::move(*soft);
  }
  const OverlaySpan overlay_span{range->start, range->end};
  auto media = connected_media_overlays(dispatcher, overlay_span);
  if (!media) return std::unexpected(std::move(media.error()));
  // The lookup succeeds even when files are missing and lists them, hence this separate test. The
  // message is the path of the first one alone.
  if (!media->missing.empty()) {
    return std::unexpected(IpcError{IpcErrorCode::AssetMissing, media->missing.front().string()});
  }
  auto overlays = export_overlays(dispatcher, model, overlay_span, op, cues, std::move(*media));
  if (!overlays) return std::unexpected(std::move(overlays.error()));
  prepared.overlays = std::move(*overlays);
  auto media_path = find_source_media(dispatcher, op.source_id);
  if (!media_path) return std::unexpected(std::move(media_path.error()));
  prepared.media_path = std::move(*media_path);
  prepared.frame = preview_frame_box(FrameChoice{op.frame, op.frame_position});
  // This has to follow the storing of the overlays, since it reads from them whether captions are
  // burnt in.
  auto samples = placement_samples(op, prepared.overlays, range->start, *length);
  if (!samples) return std::unexpected(std::move(samples.error()));
  prepared.placement_samples = std::move(*samples);

  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  auto cleanup = map_error(get_cleanup_setting((*session)->project));
  if (!cleanup) return std::unexpected(std::move(cleanup.error()));
  auto room_echo = room_echo_enabled(dispatcher);
  if (!room_echo) return std::unexpected(std::move(room_echo.error()));
  auto spans = cleanup_speech_spans(dispatcher, *room_echo, *cleanup == CleanupSetting::On, *range,
                                    op.punctuation_cues);
  if (!spans) return std::unexpected(std::move(spans.error()));
  prepared.cleanup = std::move(*spans);

  // The plan is moved only now because export_span_length had to read its duration first.
  prepared.plan = std::move(*plan);
  prepared.encode = encode_profile(op.encode_spec);
  prepared.audio_track = op.audio_track;
  prepared.loudness = op.loudness;
  prepared.fps_clamp = op.fps_clamp;
  return prepared;
}

std::expected<replies::ExportedVideo, IpcError> export_video_job(
    PreparedVideoExport prepared, const std::filesystem::path& output_path,
    VideoExportProgress progress) {
  // Samples are present only when automatic placement was asked for, so otherwise the burnt-in
  // captions keep the placement they were prepared with.
  if (prepared.overlays && prepared.overlays->burn_in && prepared.placement_samples) {
    place_captions(prepared);
  }
  // Worked out before the record is moved into render_inputs on the next line.
  const int64_t duration_micros = rational_to_micros(prepared.span_length);
  auto result =
      render_programme_to_file(render_inputs(std::move(prepared), output_path, std::move(progress)));
  if (!result) return std::unexpected(to_ipc_error(result.error()));
  // The duration is that of the prepared span, while the frame count, the audio flag and the
  // loudness come from the render.
  return replies::ExportedVideo{output_path.string(), duration_micros, result->frames_written,
                                result->audio_written, result->loudness};
}

void run_hw_accel_probe(EventSink& sink) {
  // The callback receives a failure text or nothing: a text marks the step unavailable and is
  // passed on with it. The steps are emitted while the probe runs, so they precede both
  // selections.
  const HwProbeReport report =
      probe_hw_accel([&](HwKind kind, HwRole role, const std::optional<std::string>& failure) {
        sink.emit(events::HwAccelProbeStep{
            kind, role, failure ? ProbeStatus::Unavailable : ProbeStatus::Available, failure});
      });
  const TranscriptionBackendSelection backend =
      transcription_backend_selection(report, detect_asr_backend());
  sink.emit(events::TranscriptionBackendSelected{backend.detected, backend.effective,
                                                 backend.software_fallback});
  const HwAccelSelection selection = hw_accel_selection(report);
  sink.emit(events::HwAccelSelected{selection.decode, selection.encode, selection.transfer_mode,
                                    selection.software_fallback});
}

// The prepare step checks the plan, the empty programme, the range and the
// loudness target first, in that order, so its first refusal is the one-shot's.
ReplyOutcome export_video_one_shot(OpContext& context, ops::ExportVideo& op) {
  auto prepared = prepare_video_export(context.dispatcher, op);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // Emitted after the preparation, so a refused request sends no progress at all.
  context.sink.emit(events::ExportProgress{0.0f, std::nullopt});
  // No progress callback is passed, so the stages within the render are not reported here; 0.0 and
  // 1.0 are the only values sent.
  auto exported = export_video_job(std::move(*prepared), op.output_path.text);
  if (!exported) return std::unexpected(std::move(exported.error()));
  context.sink.emit(events::ExportProgress{1.0f, std::nullopt});
  return std::move(*exported);
}

// The reply merely acknowledges the request; the findings have already gone out as events by then.
ReplyOutcome probe_hw_accel_op(OpContext& context, ops::ProbeHwAccel&) {
  run_hw_accel_probe(context.sink);
  return replies::Ack{};
}

ReplyOutcome get_acceleration_report_op(OpContext&, ops::GetAccelerationReport&) {
  return replies::AccelerationReport{build_acceleration_report()};
}

}  // namespace vc
