/*
 * Gives a connected clip a new host when its old one is gone or no longer holds its attachment
 * point, and drops it when no clip does. Hosts are first looked up by id; the search by source
 * time is the fallback. Survivors keep their order.
 */
#include "core/edit/internal/connected_rehome.h"

#include <algorithm>
#include <utility>

#include "core/edit/internal/timeline_connected.h"

namespace vc {

namespace {

// Half-open: point 5 belongs to [5, 9), not to [0, 5).
bool holds(const ClipRecord& clip, const Rational& t) {
  return clip.source_in <= t && t < clip.source_out;
}

// The clips in source order. Clips never overlap in source time, so the last one
// starting at or before t is the only one that can hold t.
class SourceIndex {
 public:
  explicit SourceIndex(const std::vector<ClipRecord>& clips) {
    order_.reserve(clips.size());
    for (const ClipRecord& clip : clips) order_.push_back(&clip);
    std::stable_sort(order_.begin(), order_.end(), [](const ClipRecord* a, const ClipRecord* b) {
      return a->source_in < b->source_in;
    });
  }

  const ClipRecord* holder(const Rational& t) const {
    auto after =
        std::upper_bound(order_.begin(), order_.end(), t,
                         [](const Rational& x, const ClipRecord* c) { return x < c->source_in; });
    if (after == order_.begin()) return nullptr;
    // With starts 0, 5 and 12, t = 10 steps back to [5, 9), which ends too early, so the answer is
    // null.
    const ClipRecord* clip = *std::prev(after);
    return holds(*clip, t) ? clip : nullptr;
  }

 private:
  // Points into the caller's clips, which must stay in place meanwhile.
  std::vector<const ClipRecord*> order_;
};

}  // namespace

void rehome_connected_clips(std::vector<ConnectedClip>& connected,
                            const std::vector<ClipRecord>& clips) {
  const auto by_id = clips_by_id(clips);
  const SourceIndex index(clips);
  std::vector<ConnectedClip> kept;
  kept.reserve(connected.size());
  for (ConnectedClip& c : connected) {
    auto host = by_id.find(c.clip);
    if (host == by_id.end() || !holds(*host->second, c.at)) {
      const ClipRecord* holder = index.holder(c.at);
      if (holder == nullptr) continue;
      c.clip = holder->id;
    }
    kept.push_back(std::move(c));
  }
  connected = std::move(kept);
}

}  // namespace vc
