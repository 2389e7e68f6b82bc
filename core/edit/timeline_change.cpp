#include "core/edit/timeline_change.h"

#include <cstdint>

namespace vc {

ClipIdSource ClipIdSource::recording(std::vector<ClipId> recorded) {
  return ClipIdSource(std::move(recorded), true);
}

ClipIdSource ClipIdSource::replaying(std::vector<ClipId> recorded) {
  return ClipIdSource(std::move(recorded), false);
}

ClipId ClipIdSource::next(ClipId& next_clip_id) {
  ClipId id;
  if (cursor_ < recorded_.size()) {
    id = recorded_[cursor_++];
    // A recorded id comes from the undo log, so it may be anything; saturate
    // rather than overflow, and leave the stored-shadow check to refuse it.
    if (id >= next_clip_id) next_clip_id = id.value < INT64_MAX ? id.value + 1 : id;
  } else {
    id = next_clip_id;
    ++next_clip_id.value;
  }
  if (records_) handed_out_.push_back(id);
  return id;
}

}  // namespace vc
