// What an exported video shows over its frames: the burnt-in captions and the
// connected image, text and video overlays, prepared once for the output size
// on the export thread and drawn into every converted frame.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/captions/ass_layout.h"
#include "core/captions/ass_renderer.h"
#include "core/captions/caption_timing.h"
#include "core/json/record.h"
#include "core/playback/overlay_set.h"
#include "core/project/caption_style.h"

namespace vc {

// Captions to burn in. The style is a copy the export's prepare step takes of
// the project's, so the export thread needs no lock to read it.
struct BurnInCaptions {
  std::vector<TimedCaption> captions;
  CaptionStyle style{};
  CaptionPlacement placement = CaptionPlacement::Bottom;
  bool operator==(const BurnInCaptions&) const = default;
};

struct ExportOverlays {
  std::optional<BurnInCaptions> burn_in;  // none: captions are not burnt in
  OverlayItems items;
  bool operator==(const ExportOverlays&) const = default;
};

// Nothing to draw: no caption to burn in and no item.
bool export_overlays_empty(const ExportOverlays& overlays);

// JSON: {"burn_in": null or {"captions", "style", "placement"}, "items"}; the
// burn-in and the items may be left out (off, none), as may "placement"
// (bottom).
template <class = void>
constexpr auto json_record(RecordTag<BurnInCaptions>) {
  return record<BurnInCaptions>(
      "BurnInCaptions", field("captions", &BurnInCaptions::captions),
      field("style", &BurnInCaptions::style),
      defaulted_field("placement", &BurnInCaptions::placement, CaptionPlacement::Bottom));
}

template <class = void>
constexpr auto json_record(RecordTag<ExportOverlays>) {
  return record<ExportOverlays>("ExportOverlays", field("burn_in", &ExportOverlays::burn_in),
                                defaulted_field("items", &ExportOverlays::items, OverlayItems{}));
}

// Owned by the export thread. The members go in reverse order, as
// drop_export_burn_in releases them: the overlay set, then the captions.
struct ExportBurnIn {
  std::optional<AssRenderer> captions;         // burn-in on, with a caption
  std::optional<OverlayRenderSet> overlays;    // there are items
};

// The caption renderer (burn-in on and a caption; "degenerate output geometry
// WxH" for a zero side), then the overlay set for the same size, whose video
// cards decode on the calling thread. A set that fails releases the caption
// renderer and gives its text. `open` starts the libass renderers.
[[nodiscard]] std::expected<ExportBurnIn, std::string> prepare_export_burn_in(
    uint32_t width, uint32_t height, const ExportOverlays& overlays,
    AssOpener open = open_ass_renderer);

// Releases the overlay set, then the caption renderer.
void drop_export_burn_in(ExportBurnIn& burn_in);

// The connected overlays of the moment, then the captions, into a width x
// height NV12 frame.
void draw_export_overlays(ExportBurnIn& burn_in, std::span<uint8_t> nv12, uint32_t width,
                          uint32_t height, int64_t time_ms);

}  // namespace vc
