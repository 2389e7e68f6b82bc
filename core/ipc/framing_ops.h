// The framing operations: the faces in one frame, the crop position that keeps
// the speaker in a 9:16 or 1:1 frame over a range, and whether a clip can be
// zoomed around the face. Each prepare step (under the dispatcher lock) turns
// output times into sample times over the programme without its zooms, so the
// detector sees the picture as shot; each job (without the lock) detects over
// them. Nothing is stored, cancelled or reported as progress.
//
//   prepare (lock)                       job (no lock)
//   prepare_faces_at_time                detect_faces_at_time_job
//   prepare_frame_position_suggestion    suggest_frame_position_job
//   prepare_clip_zoom_analysis           analyze_clip_zoom_job
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/analysis/face_framing.h"
#include "core/edit/edit_model.h"
#include "core/edit/render_plan.h"
#include "core/edit/timeline.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/ipc/reply.h"
#include "core/project/settings.h"
#include "core/time/time_range.h"

namespace vc {

class Dispatcher;

// Every range is sampled at the midpoints of this many equal parts.
inline constexpr uint32_t kFaceSamples = 9;

struct PreparedFaceJob {
  RenderPlan plan;  // without zooms
  std::filesystem::path media_path;
  std::vector<Rational> times;
};

struct PreparedFramePosition {
  PreparedFaceJob faces;
  std::optional<size_t> current;  // the index of the request's current time
  FramePreset preset = FramePreset::Vertical916;
};

struct PreparedClipZoom {
  PreparedFaceJob faces;
  uint8_t percent = 0;
  std::optional<FramePreset> preset;
  std::optional<double> frame_position;
};

// ---- Prepare ----------------------------------------------------------------------

// The time is checked before the project is looked at: arithmetic
// "denominator must be positive, got 0" or "numerator must be non-negative, got -1".
[[nodiscard]] std::expected<PreparedFaceJob, IpcError> prepare_faces_at_time(
    Dispatcher& dispatcher, const ops::DetectFacesAtTime& op);
// Nine times over the export range (or the whole programme), and the current
// time as a tenth when both of its parts are given.
[[nodiscard]] std::expected<PreparedFramePosition, IpcError> prepare_frame_position_suggestion(
    Dispatcher& dispatcher, const ops::SuggestFramePosition& op);
// Nine times over the clip's output span; none for a clip of no length.
[[nodiscard]] std::expected<PreparedClipZoom, IpcError> prepare_clip_zoom_analysis(
    Dispatcher& dispatcher, const ops::AnalyzeClipZoom& op);

struct FaceSampleTimes {
  std::vector<Rational> times;
  std::optional<size_t> current;  // the index of the current time, when given
};

// The nine midpoints of the span, then the current time when there is one.
[[nodiscard]] std::expected<FaceSampleTimes, IpcError> frame_position_sample_times(
    const TimeRange& span, const std::optional<Rational>& current);

// A current time only when both parts are given, checked as a time.
[[nodiscard]] std::expected<std::optional<Rational>, IpcError> parse_optional_time(
    std::optional<int64_t> num, std::optional<int64_t> den);
// The playing clip's output span: invalid_command "clip 9 is not a playing
// clip on the timeline" when no playing clip has the id.
[[nodiscard]] std::expected<ClipOutputSpan, IpcError> clip_output_span(const EditModel& model,
                                                                       ClipId clip_id);

// ---- Jobs -------------------------------------------------------------------------

replies::FacesDetected detect_faces_at_time_job(const PreparedFaceJob& prepared);
replies::FramePositionSuggested suggest_frame_position_job(const PreparedFramePosition& prepared);
replies::ClipZoomAnalyzed analyze_clip_zoom_job(const PreparedClipZoom& prepared);

// What the jobs answer from the detector's scan.
replies::FacesDetected faces_detected_reply(const FaceScan& scan);
replies::FramePositionSuggested frame_position_reply(const PreparedFramePosition& prepared,
                                                     const FaceScan& scan);
replies::ClipZoomAnalyzed clip_zoom_reply(const PreparedClipZoom& prepared, const FaceScan& scan);

// The crop position a zoom is judged at: the request's when finite, held to
// 0..1, else the centre.
double clip_zoom_position(std::optional<double> frame_position);

// ---- Rows -------------------------------------------------------------------------

ReplyOutcome detect_faces_at_time_one_shot(OpContext& context, ops::DetectFacesAtTime& op);
ReplyOutcome suggest_frame_position_one_shot(OpContext& context, ops::SuggestFramePosition& op);
ReplyOutcome analyze_clip_zoom_one_shot(OpContext& context, ops::AnalyzeClipZoom& op);

}  // namespace vc
