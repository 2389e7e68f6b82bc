// What the preview draws over the programme, gathered from the open session:
// the source it streams from, the connected image, video and text clips of a
// span as overlay items, the captions to burn in, and the preview plan that
// puts them together with the framing and the face-cache placement.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/edit/connected_placement.h"
#include "core/edit/edit_model.h"
#include "core/export/export_burn_in.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/ipc_error.h"
#include "core/playback/overlay_set.h"
#include "core/playback/preview_plan.h"
#include "core/project/meta.h"
#include "core/project/project.h"

namespace vc {

// The primary source's media path: io "the project has no source media to
// stream" without one, io "source media file is missing (relink required):
// <path>" when the file is gone; store errors keep their codes.
[[nodiscard]] std::expected<std::filesystem::path, IpcError> resolve_stream_source(
    Project& project);

// Output time from `start`, up to `end` when given (an export range).
struct OverlaySpan {
  Rational start{};
  std::optional<Rational> end;
};

// The connected image and video clips that show in the span, in timeline
// order, and the files of those whose file is missing.
struct MediaOverlays {
  std::vector<ImageOverlayItem> images;
  std::vector<VideoOverlayItem> videos;
  std::vector<std::filesystem::path> missing;
};

// The clips placed on the output timeline; a placement that fails gives no
// items. no_project_open without a session; a store error ends it.
[[nodiscard]] std::expected<MediaOverlays, IpcError> connected_media_overlays(
    Dispatcher& dispatcher, const OverlaySpan& span);
[[nodiscard]] std::expected<MediaOverlays, IpcError> collect_media_overlays(
    Project& project, const Timeline& timeline, std::span<const ConnectedPlacement> placements,
    const OverlaySpan& span);

// The text clips that show in the span, in timeline order; none when placing
// fails.
std::vector<TextOverlayEvent> connected_text_overlays(const Timeline& timeline,
                                                      const OverlaySpan& span);

// Captions burnt in with the style over the span's connected overlays: the
// caption cues of the span, its text clips and the media overlays.
[[nodiscard]] std::expected<ExportOverlays, IpcError> burn_in_overlay_plan(
    const EditModel& model, const OverlaySpan& span, bool punctuation_cues,
    const CaptionStyle& style, MediaOverlays media);

// The output frame of a frame preset: 1080 wide, 1920 high for 9:16 and 1080
// for 1:1, at the stored position clamped to 0..1 (0.5 when none or not
// finite); none without a preset.
std::optional<CropFraming> preview_frame_box(const FrameChoice& frame);

// What the face cache is asked about for caption placement: the source at
// nine times in the middles of nine equal parts of the programme, framed by
// the box; none for an empty programme.
std::optional<FramingRequest> preview_placement_request(const RenderPlan& plan,
                                                        const std::filesystem::path& source,
                                                        const std::optional<CropFraming>& box);

// What the preview draws over the session's programme, or none: the frame
// box of the project's frame preset, the connected overlays, and with burn-in
// armed the captions in the session's style (stored into its cell) placed
// through the face cache's scan of nine samples. Without burn-in and without
// overlays there is no plan, frame box or not.
std::optional<PreviewOverlayPlan> build_preview_plan(Dispatcher& dispatcher);

}  // namespace vc
