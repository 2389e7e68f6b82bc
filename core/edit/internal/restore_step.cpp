#include "core/edit/internal/restore_step.h"

#include <algorithm>
#include <cstddef>

#include "core/base/overloaded.h"
#include "core/edit/timeline_change.h"

namespace vc {

namespace {

// The saved run goes back after everything that ends at or before the region,
// in place of whatever now lies inside it (both bounds inclusive); each side
// keeps its order. Done in place, so that the list keeps the room it has.
void restore_region(const RegionRestore& region, std::vector<ClipRecord>& clips) {
  const Rational& start = region.range.start;
  const Rational& end = region.range.end;
  const auto ends_before = [&](const ClipRecord& clip) { return clip.source_out <= start; };
  std::erase_if(clips, [&](const ClipRecord& clip) {
    return !ends_before(clip) && clip.source_in >= start && clip.source_out <= end;
  });
  // A list in source order is split already; a reordered one pays for the
  // stable partition's buffer.
  if (!std::is_partitioned(clips.begin(), clips.end(), ends_before)) {
    std::stable_partition(clips.begin(), clips.end(), ends_before);
  }
  const auto boundary =
      std::partition_point(clips.begin(), clips.end(), ends_before) - clips.begin();
  const auto kept = static_cast<std::ptrdiff_t>(clips.size());
  region.clips.append_to(clips);
  std::rotate(clips.begin() + boundary, clips.begin() + kept, clips.end());
}

}  // namespace

void apply_restore_step(const TimelineRestoreStep& step, std::vector<ClipRecord>& clips) {
  std::visit(Overloaded{
                 [&](const WholeRestore& whole) {
                   clips.clear();
                   whole.clips.append_to(clips);
                 },
                 [&](const RegionRestore& region) { restore_region(region, clips); },
             },
             step);
}

}  // namespace vc
