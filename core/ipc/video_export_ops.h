// The video export and the two hardware queries.
//
//   exportVideo            prepare_video_export (under the lock) | export_video_job
//   probeHwAccel           run_hw_accel_probe: the probe's steps, then the two selections
//   getAccelerationReport  the report's rows
//
// The prepare step copies everything the render needs out of the session (the
// plan, the media file, the overlays, the captions, the cleanup spans), so the
// job never touches the project and an edit made meanwhile does not reach it.
// The export changes nothing in the project and is not cancellable.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/captions/caption_timing.h"
#include "core/edit/render_plan.h"
#include "core/export/export_burn_in.h"
#include "core/export/export_stage.h"
#include "core/export/format_choices.h"
#include "core/export/program_muxer.h"
#include "core/ipc/audio_render_ops.h"
#include "core/ipc/ipc_error.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/ipc/reply.h"
#include "core/playback/preview_plan.h"
#include "core/project/loudness.h"

namespace vc {

class Dispatcher;
class EventSink;

// The renderer's encode settings of an export form: a short-form export is
// held to the platforms' cap, width and SDR rules; a long-form one is not.
EncodeSpec encode_profile(std::optional<VideoForm> form);

struct PreparedVideoExport {
  RenderPlan plan;  // its output duration is never 0
  std::filesystem::path media_path;
  OutputRange span;       // the whole programme, or the export range
  Rational span_length{};
  std::optional<CropFraming> frame;  // as preview_frame_box gives it; none: the source's frame
  EncodeSpec encode;
  std::optional<uint32_t> audio_track;
  std::optional<LoudnessTarget> loudness;
  std::optional<ExportOverlays> overlays;  // none: nothing is drawn
  // Where the job looks for faces before placing burnt-in captions.
  std::optional<std::vector<Rational>> placement_samples;
  std::optional<std::vector<CaptionSpan>> soft_captions;  // ms from the span's start
  std::optional<CleanupSpans> cleanup;
  bool fps_clamp = true;
};

// The steps of an export, each refusing with its wire error: the empty
// programme, the export range, the loudness target, the span, the soft
// captions, a missing overlay file (asset_missing with its path), the
// overlays, the source's media file, the framing, the placement samples and
// the cleanup check over the span.
[[nodiscard]] std::expected<PreparedVideoExport, IpcError> prepare_video_export(
    Dispatcher& dispatcher, const ops::ExportVideo& op);

// Called with each stage the render enters and its fraction.
using VideoExportProgress = std::function<void(ExportStage, float)>;

// Places burnt-in captions clear of the faces when asked, then renders into a
// temporary file beside output_path and renames it over output_path when the
// render is whole; a failure leaves an earlier file there as it was.
[[nodiscard]] std::expected<replies::ExportedVideo, IpcError> export_video_job(
    PreparedVideoExport prepared, const std::filesystem::path& output_path,
    VideoExportProgress progress = {});

// Probes the decoders and encoders (a hwAccelProbeStep per attempt), then
// emits transcriptionBackendSelected and hwAccelSelected.
void run_hw_accel_probe(EventSink& sink);

// The preparation, then exportProgress 0.0, the job and exportProgress 1.0.
ReplyOutcome export_video_one_shot(OpContext& context, ops::ExportVideo& op);
ReplyOutcome probe_hw_accel_op(OpContext& context, ops::ProbeHwAccel& op);
ReplyOutcome get_acceleration_report_op(OpContext& context, ops::GetAccelerationReport& op);

}  // namespace vc
