/*
 * Builds the front-end's list of connected clips in three steps: place the whole timeline once,
 * pair each clip with the placement that has its id, then sort by id. If placing fails, the
 * placements are left empty and each clip still gets a view, made without a placement.
 */
#include "core/edit/connected_views.h"

#include <algorithm>
#include <unordered_map>

#include "core/edit/internal/timeline_connected.h"

namespace vc {

std::vector<ConnectedClipView> build_connected_clip_views(const Timeline& timeline) {
  auto placed = place_connected_clips(timeline);
  const std::vector<ConnectedPlacement> placements =
      placed ? *std::move(placed) : std::vector<ConnectedPlacement>{};
  // A view reads the first placement with its clip's id; looked up once per id.
  std::unordered_map<ConnectedClipId, const ConnectedPlacement*> first_by_id;
  // The map points into placements, which is const and declared first, so the pointers stay good
  // for the loop below.
  for (const ConnectedPlacement& p : placements) first_by_id.try_emplace(p.id, &p);

  std::vector<ConnectedClipView> views;
  views.reserve(timeline.connected.size());
  for (const ConnectedClip& connected : timeline.connected) {
    auto found = first_by_id.find(connected.id);
    std::vector<ConnectedPlacement> own;
    if (found != first_by_id.end()) own.push_back(*found->second);
    views.push_back(connected_clip_view(connected, own));
  }
  std::stable_sort(
      views.begin(), views.end(),
      [](const ConnectedClipView& a, const ConnectedClipView& b) { return a.id < b.id; });
  return views;
}

}  // namespace vc
