// The part of an edit that is not clips: word corrections, chapters, export
// ranges and labels, beside the timeline. Applying a command here makes the
// annotation change and yields the command's inverse.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/edit/word_times.h"

namespace vc {

struct Chapter {
  WordId anchor = 0;  // the word the chapter starts at
  std::string title;
  bool operator==(const Chapter&) const = default;
};

// What the command vocabulary and the wire call a clip.
struct ExportRange {
  WordId start = 0;
  WordId end = 0;
  std::string title;
  bool operator==(const ExportRange&) const = default;
};

struct Label {
  WordId start = 0;
  WordId end = 0;
  std::string title;
  std::optional<std::string> note;
  bool operator==(const Label&) const = default;
};

// Ids are chosen by the caller; nothing ties the maps together.
struct EditState {
  std::map<WordId, std::string> corrections;  // the text shown in place of the word's own
  std::map<ChapterId, Chapter> chapters;
  std::map<ExportRangeId, ExportRange> export_ranges;  // "clips" on the wire
  std::map<LabelId, Label> labels;
  std::optional<Shadow> timeline;  // always present inside an edit model
  bool operator==(const EditState&) const = default;
};

// Whether the inverses of timeline commands are computed. Undo applies an
// inverse to the edit state only and drops what comes back; there the timeline
// no longer matches the command, so computing them could refuse for nothing.
enum class TimelineInverses { Compute, Skip };

// Changes corrections, chapters, export ranges and labels for the command and
// returns its inverse. The inverse of a timeline command is read from the
// timeline as it is before the command, which this never changes. A refusal
// leaves the state exactly as it was, also for a Compound. `word_times` is the
// index of source.words.
[[nodiscard]] std::expected<Command, EditError> apply_to_edit_state(
    EditState& state, const SourceTranscript& source, const WordTimeIndex& word_times,
    const Command& command, TimelineInverses timeline_inverses = TimelineInverses::Compute);

}  // namespace vc
