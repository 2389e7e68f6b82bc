// Which stored form a project's edit is rebuilt from. The store reads the two
// meta rows and calls choose_restore_form with the primary source's
// transcript, over which stored timelines are checked (check_stored_shadow)
// and older cut sets converted (timeline_from_legacy_cut_sets). The order:
//
// 1. No "edit_state_snapshot" row: an empty edit state; go on at 3, skip 4.
// 2. The snapshot is read as an EditState; a timeline there is checked and,
//    when valid, ends the choice (the current form). The check is the edit
//    model's, then check_stored_clip_times for the times it does not look at.
// 3. Still no timeline: "edit_timeline_snapshot", when it reads as a Shadow
//    and passes the check, becomes the timeline. When it does not it is passed
//    over, with a "[timeline]" warning for the store to log.
// 4. A snapshot row and still no timeline: the same text is read as cut sets;
//    all empty keeps the state without a timeline, otherwise the converted
//    timeline is set, with next ids one past the largest in use.
//
// A refusal gives the detail that the store puts after "project metadata is
// corrupt: ".
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/edit_state.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/project/edit_state_document.h"

namespace vc {

// The two meta rows; no value is no row.
struct StoredEditTexts {
  std::optional<std::string_view> edit_state_snapshot;
  std::optional<std::string_view> edit_timeline_snapshot;
};

enum class RestoredForm {
  Empty,             // nothing stored: no timeline
  Current,           // the snapshot's own timeline
  SeparateTimeline,  // the timeline of "edit_timeline_snapshot"
  EmptyCutSets,      // an older snapshot without cuts: no timeline
  CutSets,           // an older snapshot, its cut sets converted
};

struct RestoredEdit {
  EditState state;  // without a timeline the edit model starts from its initial one
  RestoredForm form = RestoredForm::Empty;
  size_t transitions_dropped = 0;     // older transitions the conversion found no seam for
  std::vector<std::string> warnings;  // "[timeline] ..." lines for the store to log
};

// The detail of the store's Corrupt error, such as
// "edit_state_snapshot: missing field `corrections` at line 1 column 2".
struct CorruptSnapshot {
  std::string detail;
  bool operator==(const CorruptSnapshot&) const = default;
};

[[nodiscard]] std::expected<RestoredEdit, CorruptSnapshot> choose_restore_form(
    const StoredEditTexts& texts, const SourceTranscript& transcript);

}  // namespace vc
