// The inverses of the commands that change the timeline.
#pragma once

#include <expected>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/edit/word_times.h"

namespace vc {

// The inverse of a command that changes the timeline, read from the timeline
// before the command: apply_to_edit_state's part for these families.
// `word_times` is the index of source.words.
[[nodiscard]] std::expected<Command, EditError> timeline_command_inverse(
    const Timeline& timeline, const SourceTranscript& source, const WordTimeIndex& word_times,
    const StructuralCommand& command);
[[nodiscard]] std::expected<Command, EditError> timeline_command_inverse(
    const Timeline& timeline, const SourceTranscript& source, const TransitionCommand& command);
[[nodiscard]] std::expected<Command, EditError> timeline_command_inverse(
    const Timeline& timeline, const SourceTranscript& source, const FramingCommand& command);
[[nodiscard]] std::expected<Command, EditError> timeline_command_inverse(
    const Timeline& timeline, const SourceTranscript& source, const ConnectedCommand& command);

// A ToggleStrike over the part of each struck clip inside the range, in timeline
// order; clips that only touch the range give nothing.
std::vector<Command> strike_commands_in_range(const std::vector<ClipRecord>& clips,
                                              const TimeRange& range);

// Per range, RestoreRegion when the material was removed, else RestoreStrike.
std::vector<Command> restore_commands_for_ranges(std::vector<TimeRange> ranges, bool removed);

}  // namespace vc
