#include "core/edit/internal/restore_step.h"

#include <utility>

#include "core/base/overloaded.h"
#include "core/edit/timeline_change.h"

namespace vc {

ClipsBefore partition_clips_before(std::vector<ClipRecord> clips, const Rational& s) {
  ClipsBefore parts;
  for (ClipRecord& clip : clips) {
    (clip.source_out <= s ? parts.before : parts.others).push_back(std::move(clip));
  }
  return parts;
}

std::vector<ClipRecord> take_clips_outside(std::vector<ClipRecord> clips, const Rational& start,
                                           const Rational& end) {
  std::erase_if(clips, [&](const ClipRecord& clip) {
    return clip.source_in >= start && clip.source_out <= end;
  });
  return clips;
}

void apply_restore_step(const TimelineRestoreStep& step, std::vector<ClipRecord>& clips) {
  std::visit(Overloaded{
                 [&](const WholeRestore& whole) {
                   clips.clear();
                   whole.clips.append_to(clips);
                 },
                 [&](const RegionRestore& region) {
                   // The saved run goes back after everything that ends before the
                   // region, in place of whatever now lies inside it.
                   ClipsBefore parts = partition_clips_before(std::move(clips), region.range.start);
                   std::vector<ClipRecord> after = take_clips_outside(
                       std::move(parts.others), region.range.start, region.range.end);
                   clips = std::move(parts.before);
                   region.clips.append_to(clips);
                   clips.insert(clips.end(), std::make_move_iterator(after.begin()),
                                std::make_move_iterator(after.end()));
                 },
             },
             step);
}

}  // namespace vc
