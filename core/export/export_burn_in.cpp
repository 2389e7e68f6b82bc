/*
 * Opens, draws and releases what an export shows over its frames. Preparation opens the caption
 * renderer first and the overlay set second, and a failure of either returns its text with nothing
 * left open. Drawing skips a part that is absent, so a result with neither leaves the frame as it
 * was.
 */
#include "core/export/export_burn_in.h"

#include <utility>

namespace vc {
namespace {

// Burn-in switched on with an empty caption list counts as off. The emptiness check and the
// preparation share this test, so they cannot disagree.
bool burns_captions(const ExportOverlays& overlays) {
  return overlays.burn_in && !overlays.burn_in->captions.empty();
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
    const BurnInCaptions& captions = *overlays.burn_in;
    auto renderer = open_burn_in_renderer(width, height, captions.placement, captions.style,
                                          captions.captions, open);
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
  // Both resets leave an empty optional, so dropping twice does no harm.
  burn_in.overlays.reset();
  burn_in.captions.reset();
}

void draw_export_overlays(ExportBurnIn& burn_in, std::span<uint8_t> nv12, uint32_t width,
                          uint32_t height, int64_t time_ms) {
  // The overlays go first, so captions stay on top where the two overlap.
  if (burn_in.overlays) composite_overlays_nv12(*burn_in.overlays, nv12, width, height, time_ms);
  if (burn_in.captions) burn_captions_into_nv12(*burn_in.captions, nv12, time_ms);
}

}  // namespace vc
