/*
 * Turns framing requests into face-detection jobs and the resulting scans into replies. A prepare
 * function validates the request, takes an unzoomed render plan and the media path from the open
 * session, and works out the sample times. The job then passes that self-contained bundle to the
 * detector, and a reply function judges the scan without touching the session. The one-shot rows
 * at the end run both halves in a single call. Failures travel as IpcError, and the order of the
 * checks decides which one the caller sees.
 */
#include "core/ipc/framing_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/edit/bucket_times.h"
#include "core/edit/word_view.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/export_ops.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/op.h"
#include "core/time/time_range.h"

namespace vc {

namespace {

template <class T>
using Checked = std::expected<T, IpcError>;

// Builds a time from the two integers of a request, with a bad numerator or denominator reported
// as an IPC error.
Checked<Rational> checked_time(int64_t num, int64_t den) {
  auto time = rational_from_parts(num, den);
  if (!time) return std::unexpected(to_ipc_error(time.error()));
  return *time;
}

// The programme as the detector should see it: its plan without the zooms.
Checked<RenderPlan> unzoomed_plan(const EditModel& model) {
  // The timeline pointer can be null, as the test in clip_output_span shows; it is passed on as it
  // is.
  auto plan = build_render_plan(model.transcript.duration, edit_timeline(model.edit_state));
  if (!plan) return std::unexpected(to_ipc_error(plan.error()));
  return render_plan_without_zooms(*plan);
}

// The plan and the media of the source: what every job detects over.
Checked<PreparedFaceJob> face_job(Dispatcher& dispatcher, const EditModel& model,
                                  SourceId source_id) {
  auto plan = unzoomed_plan(model);
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto media = find_source_media(dispatcher, source_id);
  if (!media) return std::unexpected(std::move(media.error()));
  // The times stay empty here; each caller fills them in before the job runs.
  return PreparedFaceJob{std::move(*plan), std::move(*media), {}};
}

// Splits the span into kFaceSamples equal parts and takes the middle of each: start 0 and length 9
// give 1/2, 3/2 and so on up to 17/2. A span without length has no midpoints, which becomes an
// empty list and not an error.
Checked<std::vector<Rational>> sample_times(const Rational& start, const Rational& length) {
  auto times = bucket_midpoint_times(start, length, kFaceSamples);
  if (!times) return std::unexpected(to_ipc_error(times.error()));
  return std::move(*times).value_or(std::vector<Rational>{});
}

// The span the suggestion samples: the export range's, or the programme's.
Checked<TimeRange> suggestion_span(const EditModel& model, const RenderPlan& plan,
                                   std::optional<ExportRangeId> clip_id) {
  auto range = resolve_export_range(model, clip_id);
  if (!range) return std::unexpected(std::move(range.error()));
  // The programme's range has an open end, so the plan's output duration closes it.
  return TimeRange{range->start, range->end.value_or(plan.output_duration)};
}

// end - start, or 0 when the span has no length.
Checked<Rational> span_length(const Rational& start, const Rational& end) {
  auto length = rational_saturating_sub(end, start);
  if (!length) return std::unexpected(to_ipc_error(length.error()));
  return *length;
}

// Copies the box and its score; the detection's eye field is not part of the reply.
FaceBox face_box(const FaceDetection& face) {
  return {face.cx, face.cy, face.w, face.h, face.score};
}

}  // namespace

// ---- Prepare ----------------------------------------------------------------------

Checked<std::optional<Rational>> parse_optional_time(std::optional<int64_t> num,
                                                     std::optional<int64_t> den) {
  // One part alone counts as no time given, not as an error: 3 without a denominator yields
  // nullopt, while 3 over 0 yields an error. Callers must therefore test the outer result before
  // the inner optional.
  if (!num || !den) return std::nullopt;
  auto time = checked_time(*num, *den);
  if (!time) return std::unexpected(std::move(time.error()));
  return *time;
}

Checked<FaceSampleTimes> frame_position_sample_times(const TimeRange& span,
                                                     const std::optional<Rational>& current) {
  auto length = span_length(span.start, span.end);
  if (!length) return std::unexpected(std::move(length.error()));
  auto times = sample_times(span.start, *length);
  if (!times) return std::unexpected(std::move(times.error()));
  FaceSampleTimes samples{std::move(*times), std::nullopt};
  if (current) {
    // The index is read before the push, so it names the element about to be added: 9 after nine
    // midpoints, 0 when the span gave none.
    samples.current = samples.times.size();
    samples.times.push_back(*current);
  }
  return samples;
}

Checked<ClipOutputSpan> clip_output_span(const EditModel& model, ClipId clip_id) {
  const Timeline* timeline = edit_timeline(model.edit_state);
  // A missing timeline and an id that is not among the playing clips both fall through to the same
  // error below.
  if (timeline != nullptr) {
    auto spans = clip_output_spans(*timeline);
    if (!spans) return std::unexpected(to_ipc_error(spans.error()));
    const auto span = std::ranges::find(*spans, clip_id, &ClipOutputSpan::id);
    if (span != spans->end()) return *span;
  }
  return std::unexpected(
      invalid_command(fmt::format("clip {} is not a playing clip on the timeline", clip_id)));
}

Checked<PreparedFaceJob> prepare_faces_at_time(Dispatcher& dispatcher,
                                               const ops::DetectFacesAtTime& op) {
  auto time = checked_time(op.time_num, op.time_den);
  if (!time) return std::unexpected(std::move(time.error()));
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  auto job = face_job(dispatcher, **model, op.source_id);
  if (!job) return std::unexpected(std::move(job.error()));
  // Exactly one time is set, which is why faces_detected_reply can read just the first sample.
  job->times = {*time};
  return job;
}

Checked<PreparedFramePosition> prepare_frame_position_suggestion(
    Dispatcher& dispatcher, const ops::SuggestFramePosition& op) {
  auto current = parse_optional_time(op.current_time_num, op.current_time_den);
  if (!current) return std::unexpected(std::move(current.error()));
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  // The plan is built here and not through face_job, because suggestion_span needs its duration
  // before the media is looked up. An unknown export range is thus reported ahead of missing
  // media.
  auto plan = unzoomed_plan(**model);
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto span = suggestion_span(**model, *plan, op.clip_id);
  if (!span) return std::unexpected(std::move(span.error()));
  auto media = find_source_media(dispatcher, op.source_id);
  if (!media) return std::unexpected(std::move(media.error()));
  auto times = frame_position_sample_times(*span, *current);
  if (!times) return std::unexpected(std::move(times.error()));
  // Moving the vector out leaves the separate index in times->current intact, so it can still be
  // read afterwards.
  return PreparedFramePosition{
      {std::move(*plan), std::move(*media), std::move(times->times)}, times->current, op.frame};
}

Checked<PreparedClipZoom> prepare_clip_zoom_analysis(Dispatcher& dispatcher,
                                                     const ops::AnalyzeClipZoom& op) {
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  // The clip is looked up before the media, so an id that is not playing is reported even when the
  // source file is missing as well.
  auto span = clip_output_span(**model, op.clip_id);
  if (!span) return std::unexpected(std::move(span.error()));
  auto job = face_job(dispatcher, **model, op.source_id);
  if (!job) return std::unexpected(std::move(job.error()));
  auto length = span_length(span->start, span->end);
  if (!length) return std::unexpected(std::move(length.error()));
  auto times = sample_times(span->start, *length);
  if (!times) return std::unexpected(std::move(times.error()));
  // For a clip of no length this is an empty list; the job is still prepared and the reply then
  // reports that no face was found.
  job->times = std::move(*times);
  return PreparedClipZoom{std::move(*job), op.percent, op.frame, op.frame_position};
}

// ---- Jobs -------------------------------------------------------------------------

replies::FacesDetected faces_detected_reply(const FaceScan& scan) {
  replies::FacesDetected reply{{}, scan.width, scan.height};
  // A scan without samples gives an empty face list, but the reply still carries the frame size.
  if (!scan.faces.empty())
    std::ranges::transform(scan.faces.front(), std::back_inserter(reply.faces), face_box);
  return reply;
}

replies::FramePositionSuggested frame_position_reply(const PreparedFramePosition& prepared,
                                                     const FaceScan& scan) {
  // The index counts into the prepared times, so the scan must hold its samples in that same
  // order.
  const FramePositionSuggestion suggestion = frame_position_from_samples(
      scan.faces, prepared.current, scan.width, scan.height, prepared.preset);
  return {suggestion.position, suggestion.face_detected};
}

double clip_zoom_position(std::optional<double> frame_position) {
  // The finite test has to come before the clamp, because std::clamp hands NaN back unchanged.
  // Infinity also falls back to the centre here and is not held to 1.
  if (!frame_position || !std::isfinite(*frame_position)) return 0.5;
  return std::clamp(*frame_position, 0.0, 1.0);
}

replies::ClipZoomAnalyzed clip_zoom_reply(const PreparedClipZoom& prepared, const FaceScan& scan) {
  const ClipZoomAssessment assessment =
      assess_clip_zoom(scan.faces, scan.width, scan.height,
                       clip_zoom_position(prepared.frame_position), prepared.preset);
  // An ineligible clip answers with the reason alone, without an anchor or a largest percent.
  if (!assessment.eligible) return {false, assessment.reason, std::nullopt, std::nullopt};
  // The percent is only compared here; applying the zoom checks its range.
  if (assessment.max_percent < prepared.percent) {
    // A request equal to the limit passes. With a limit of 12, asking for 12 is eligible and 15 is
    // refused, but the refusal still names the anchor and the 12 that would fit.
    return {false, ZoomReason::TooMuchZoom, assessment.anchor, assessment.max_percent};
  }
  return {true, std::nullopt, assessment.anchor, assessment.max_percent};
}

namespace {

// Reads nothing but the prepared bundle, so a job needs no access to the dispatcher or the model.
FaceScan scan_faces(const PreparedFaceJob& prepared) {
  return detect_faces_over_range(prepared.plan, prepared.media_path, prepared.times);
}

}  // namespace

replies::FacesDetected detect_faces_at_time_job(const PreparedFaceJob& prepared) {
  return faces_detected_reply(scan_faces(prepared));
}

replies::FramePositionSuggested suggest_frame_position_job(const PreparedFramePosition& prepared) {
  return frame_position_reply(prepared, scan_faces(prepared.faces));
}

replies::ClipZoomAnalyzed analyze_clip_zoom_job(const PreparedClipZoom& prepared) {
  return clip_zoom_reply(prepared, scan_faces(prepared.faces));
}

// ---- Rows -------------------------------------------------------------------------

ReplyOutcome detect_faces_at_time_one_shot(OpContext& context, ops::DetectFacesAtTime& op) {
  auto prepared = prepare_faces_at_time(context.dispatcher, op);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return detect_faces_at_time_job(*prepared);
}

ReplyOutcome suggest_frame_position_one_shot(OpContext& context, ops::SuggestFramePosition& op) {
  // The current time, the model and the export range are answered for before
  // the prepare step, which checks them again.
  auto current = parse_optional_time(op.current_time_num, op.current_time_den);
  if (!current) return std::unexpected(std::move(current.error()));
  auto model = edit_model_of_session(context.dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  // Checking the range here puts its error ahead of a failure to build the render plan, which the
  // prepare step would meet first.
  if (auto range = resolve_export_range(**model, op.clip_id); !range) {
    return std::unexpected(std::move(range.error()));
  }
  auto prepared = prepare_frame_position_suggestion(context.dispatcher, op);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return suggest_frame_position_job(*prepared);
}

ReplyOutcome analyze_clip_zoom_one_shot(OpContext& context, ops::AnalyzeClipZoom& op) {
  auto prepared = prepare_clip_zoom_analysis(context.dispatcher, op);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return analyze_clip_zoom_job(*prepared);
}

}  // namespace vc
