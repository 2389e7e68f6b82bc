#include "core/export/export_burn_in.h"

#include <fmt/format.h>

#include <utility>

#include "core/captions/ass_script.h"

namespace vc {
namespace {

bool burns_captions(const ExportOverlays& overlays) {
  return overlays.burn_in && !overlays.burn_in->captions.empty();
}

std::expected<AssRenderer, std::string> open_caption_renderer(uint32_t width, uint32_t height,
                                                              const BurnInCaptions& burn_in,
                                                              AssOpener open) {
  if (width == 0 || height == 0) {
    return std::unexpected(fmt::format("degenerate output geometry {}x{}", width, height));
  }
  const CaptionLayout layout =
      scale_caption_metrics(width, height, burn_in.placement, burn_in.style);
  return open(width, height, write_burn_in_ass_script(layout, burn_in.captions));
}

}  // namespace

bool export_overlays_empty(const ExportOverlays& overlays) {
  return !burns_captions(overlays) && overlays.items.empty();
}

std::expected<ExportBurnIn, std::string> prepare_export_burn_in(uint32_t width, uint32_t height,
                                                                const ExportOverlays& overlays,
                                                                AssOpener open) {
  ExportBurnIn burn_in;
  if (burns_captions(overlays)) {
    auto renderer = open_caption_renderer(width, height, *overlays.burn_in, open);
    if (!renderer) return std::unexpected(std::move(renderer.error()));
    burn_in.captions = std::move(*renderer);
  }
  // Export cards decode on the export thread, so a frame never waits on a
  // read-ahead thread.
  auto set = prepare_overlay_renderers(width, height, overlays.items, true, open);
  if (!set) {
    drop_export_burn_in(burn_in);
    return std::unexpected(std::move(set.error()));
  }
  burn_in.overlays = std::move(*set);
  return burn_in;
}

void drop_export_burn_in(ExportBurnIn& burn_in) {
  burn_in.overlays.reset();
  burn_in.captions.reset();
}

void draw_export_overlays(ExportBurnIn& burn_in, std::span<uint8_t> nv12, uint32_t width,
                          uint32_t height, int64_t time_ms) {
  if (burn_in.overlays) composite_overlays_nv12(*burn_in.overlays, nv12, width, height, time_ms);
  if (burn_in.captions) burn_captions_into_nv12(*burn_in.captions, nv12, time_ms);
}

}  // namespace vc
