// One change of the timeline: what a command is handed to change the working copy
// of the Shadow, and what it hands back so that undo can put the clips back.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/saved_clips.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/edit/word_times.h"

namespace vc {

// The whole clip list as it was.
struct WholeRestore {
  SavedClips clips;
  bool operator==(const WholeRestore&) const = default;
};

// The run of clips that covered a source range before the change, in list order.
struct RegionRestore {
  SavedClips clips;
  TimeRange range;
  bool operator==(const RegionRestore&) const = default;
};

using TimelineRestoreStep = std::variant<WholeRestore, RegionRestore>;

// Hands out the id of every clip a change creates: the recorded ids first, then
// fresh ones from the Shadow's counter, which it keeps above every id handed out.
class ClipIdSource {
 public:
  // Records every id handed out, for a new undo entry.
  static ClipIdSource recording(std::vector<ClipId> recorded = {});
  // Hands the recorded ids out again and records nothing (redo, replay).
  static ClipIdSource replaying(std::vector<ClipId> recorded);

  ClipId next(ClipId& next_clip_id);

  // The ids handed out, in order (recording variant only).
  const std::vector<ClipId>& handed_out() const { return handed_out_; }

 private:
  ClipIdSource(std::vector<ClipId> recorded, bool records)
      : recorded_(std::move(recorded)), records_(records) {}

  std::vector<ClipId> recorded_;
  std::size_t cursor_ = 0;
  bool records_;
  std::vector<ClipId> handed_out_;
};

// Everything a timeline change reads and writes besides the command itself.
struct TimelineChange {
  const SourceTranscript& source;   // the words and the source duration D, read only
  const WordTimeIndex& word_times;  // the times of source.words
  Shadow* shadow;                   // the working copy; null for an edit without a timeline
  std::optional<Transition> birth_transition;  // given to the edit points a command creates
  ClipIdSource& clip_ids;
  std::vector<TimelineRestoreStep>& restore_steps;             // appended to
  std::optional<std::vector<ConnectedClip>>& saved_connected;  // set when connected clips change

  // The working clip list; only for a change that has a timeline.
  std::vector<ClipRecord>& clips() const { return shadow->timeline.clips; }
};

}  // namespace vc
