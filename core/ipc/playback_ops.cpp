#include "core/ipc/playback_ops.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>

#include "core/analysis/face_framing.h"
#include "core/captions/caption_cues.h"
#include "core/captions/caption_timing.h"
#include "core/edit/bucket_times.h"
#include "core/edit/render_plan.h"
#include "core/ipc/error_mapping.h"
#include "core/project/connected_assets.h"
#include "core/project/sources.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

constexpr uint32_t kPlacementSamples = 9;
constexpr uint32_t kFrameBoxWidth = 1080;

const Timeline& timeline_of(const EditModel& model) {
  static const Timeline kEmpty;
  return model.edit_state.timeline ? model.edit_state.timeline->timeline : kEmpty;
}

// Whether a clip over `placed` shows in the span.
bool shows_in(const TimeRange& placed, const OverlaySpan& span) {
  if (placed.end <= span.start) return false;
  return !span.end || placed.start < *span.end;
}

}  // namespace

std::expected<std::filesystem::path, IpcError> resolve_stream_source(Project& project) {
  auto path = primary_source_media_path(project);
  if (!path) return std::unexpected(project_error_to_ipc_error(path.error()));
  if (!*path) {
    return std::unexpected(IpcError{IpcErrorCode::Io, "the project has no source media to stream"});
  }
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(**path, ignored)) {
    return std::unexpected(IpcError{
        IpcErrorCode::Io, "source media file is missing (relink required): " + (*path)->string()});
  }
  return std::move(**path);
}

std::optional<CropFraming> preview_frame_box(const FrameChoice& frame) {
  if (!frame.preset) return std::nullopt;
  const uint32_t height = *frame.preset == FramePreset::Vertical916 ? 1920 : 1080;
  const double stored = frame.position.value_or(0.5);
  const double position = std::isfinite(stored) ? std::clamp(stored, 0.0, 1.0) : 0.5;
  return CropFraming{kFrameBoxWidth, height, position};
}

std::optional<FramingRequest> preview_placement_request(const RenderPlan& plan,
                                                        const std::filesystem::path& source,
                                                        const std::optional<CropFraming>& box) {
  auto times = bucket_midpoint_times(Rational{}, plan.output_duration, kPlacementSamples);
  if (!times || !*times) return std::nullopt;
  return FramingRequest{source, std::move(**times), box ? box->position : 0.5,
                        FrameSetting{box.has_value(), box ? box->width : 0, box ? box->height : 0}};
}

std::expected<MediaOverlays, IpcError> collect_media_overlays(
    Project& project, const Timeline& timeline, std::span<const ConnectedPlacement> placements,
    const OverlaySpan& span) {
  MediaOverlays media;
  for (size_t i = 0; i < timeline.connected.size() && i < placements.size(); ++i) {
    const ConnectedClip& clip = timeline.connected[i];
    const auto* image = std::get_if<ConnectedImage>(&clip.content);
    const auto* video = std::get_if<ConnectedVideo>(&clip.content);
    const std::optional<TimeRange>& placed = placements[i].span;
    if ((image == nullptr && video == nullptr) || !placed || !shows_in(*placed, span)) continue;
    auto asset = get_connected_asset(project, image != nullptr ? image->asset : video->asset);
    if (!asset) return std::unexpected(project_error_to_ipc_error(asset.error()));
    ResolvedAssetPath resolved = resolve_stored_media_path(project, *asset);
    if (resolved.missing) {
      media.missing.push_back(std::move(resolved.path));
      continue;
    }
    const int64_t start_ms = rational_to_rounded_millis(placed->start);
    const int64_t end_ms = rational_to_rounded_millis(placed->end);
    if (image != nullptr) {
      media.images.push_back({clip.lane, start_ms, end_ms, clip.frame, resolved.path.string(),
                              asset->content_hash, asset->width, asset->height});
      continue;
    }
    const Rational duration = asset->duration.value_or(clip.duration);
    media.videos.push_back(
        {clip.lane, start_ms, std::min(end_ms, start_ms + rational_to_rounded_millis(duration)),
         clip.frame, resolved.path.string(), duration, asset->width, asset->height});
  }
  return media;
}

std::expected<MediaOverlays, IpcError> connected_media_overlays(Dispatcher& dispatcher,
                                                                const OverlaySpan& span) {
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  const Timeline& timeline = timeline_of(**model);
  const auto placements = place_connected_clips(timeline);
  if (!placements) return MediaOverlays{};
  return collect_media_overlays(dispatcher.session->project, timeline, *placements, span);
}

std::vector<TextOverlayEvent> connected_text_overlays(const Timeline& timeline,
                                                      const OverlaySpan& span) {
  const auto placements = place_connected_clips(timeline);
  if (!placements) return {};
  std::vector<TextOverlayEvent> texts;
  for (size_t i = 0; i < timeline.connected.size() && i < placements->size(); ++i) {
    const ConnectedClip& clip = timeline.connected[i];
    const auto* text = std::get_if<ConnectedText>(&clip.content);
    const std::optional<TimeRange>& placed = (*placements)[i].span;
    if (text == nullptr || !placed || !shows_in(*placed, span)) continue;
    texts.push_back({clip.id, text->text, rational_to_rounded_millis(placed->start),
                     rational_to_rounded_millis(placed->end), clip.lane, clip.frame, text->style});
  }
  return texts;
}

std::expected<ExportOverlays, IpcError> burn_in_overlay_plan(const EditModel& model,
                                                             const OverlaySpan& span,
                                                             bool punctuation_cues,
                                                             const CaptionStyle& style,
                                                             MediaOverlays media) {
  auto cues = build_caption_cues(model.transcript, model.edit_state,
                                 CaptionRange{span.start, span.end}, punctuation_cues);
  if (!cues) return std::unexpected(time_error_to_ipc_error(cues.error()));
  ExportOverlays overlays;
  overlays.burn_in = BurnInCaptions{cues_to_timed_captions(*cues), style, CaptionPlacement::Bottom};
  overlays.items = {std::move(media.images), connected_text_overlays(timeline_of(model), span),
                    std::move(media.videos)};
  return overlays;
}

std::optional<PreviewOverlayPlan> build_preview_plan(Dispatcher& dispatcher) {
  const OverlaySpan programme;
  MediaOverlays media = connected_media_overlays(dispatcher, programme).value_or(MediaOverlays{});
  if (!dispatcher.session) return std::nullopt;
  ProjectSession& session = *dispatcher.session;
  PreviewOverlayPlan plan;
  plan.crop = preview_frame_box(get_frame_preset(session.project).value_or(FrameChoice{}));
  plan.caption_style = session.caption_style_cell;
  if (!session.preview_burn_in_armed) {
    auto model = edit_model_of_session(dispatcher);
    if (!model) return std::nullopt;
    plan.items = {std::move(media.images), connected_text_overlays(timeline_of(**model), programme),
                  std::move(media.videos)};
    if (plan.items.empty()) return std::nullopt;
    return plan;
  }
  const CaptionStyle style = get_caption_style(session.project).value_or(CaptionStyle{});
  session.caption_style_cell->set(style);
  const auto source = resolve_stream_source(session.project);
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::nullopt;
  auto overlays = burn_in_overlay_plan(**model, programme, session.preview_punctuation_cues, style,
                                       std::move(media));
  if (!overlays) return std::nullopt;
  plan.captions = std::move(overlays->burn_in->captions);
  plan.items = std::move(overlays->items);
  plan.burn_in_armed = true;
  const EditState& edit = (*model)->edit_state;
  const auto render_plan = build_render_plan((*model)->transcript.duration,
                                             edit.timeline ? &edit.timeline->timeline : nullptr);
  if (!render_plan || !source) return plan;
  if (auto request = preview_placement_request(*render_plan, *source, plan.crop)) {
    plan.face_cache = face_cache_placement(std::move(*request));
  }
  return plan;
}

}  // namespace vc
