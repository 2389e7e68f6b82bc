// Small list routines over edit commands, clip lists and words: commands built from
// lists, queries of the timeline, and filters used inside edit application. Each
// keeps the order of its input and yields an empty list for an empty input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/edit/clip_view.h"
#include "core/edit/command.h"
#include "core/edit/render_plan.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/time/time_range.h"

namespace vc {

// ---- Commands built from lists ------------------------------------------------

// Every Compound replaced by its members, depth first; the result holds none.
std::vector<Command> flatten_commands(std::vector<Command> commands);

// One ToggleStrike per range.
std::vector<Command> toggle_strike_commands(std::vector<TimeRange> ranges);

// One RestoreStrike per range.
std::vector<Command> restore_strike_commands(std::vector<TimeRange> ranges);

// One DeleteExportRange per export-range id.
std::vector<Command> delete_export_range_commands(const std::vector<int64_t>& ids);

// A ToggleStrike over the part of each struck clip inside the range, in timeline
// order; clips that only touch the range give nothing.
std::vector<Command> strike_commands_in_range(const std::vector<ClipRecord>& clips,
                                              const TimeRange& range);

// Per range, RestoreRegion when the material was removed, else RestoreStrike.
std::vector<Command> restore_commands_for_ranges(std::vector<TimeRange> ranges, bool removed);

// One RestoreRegion per range.
std::vector<Command> restore_region_commands(std::vector<TimeRange> ranges);

// ---- Timeline queries ---------------------------------------------------------

// The ranges that overlap (by a positive length) a clip that is not struck.
std::vector<TimeRange> ranges_over_kept_clips(std::vector<TimeRange> ranges,
                                              const std::vector<ClipRecord>& clips);

// The ranges that overlap (by a positive length) a struck clip.
std::vector<TimeRange> ranges_over_struck_clips(std::vector<TimeRange> ranges,
                                                const std::vector<ClipRecord>& clips);

std::vector<ClipId> unstruck_clip_ids(const std::vector<ClipRecord>& clips);

// (ids[0], ids[1]), (ids[1], ids[2]), ...
std::vector<std::pair<ClipId, ClipId>> adjacent_id_pairs(const std::vector<ClipId>& ids);

// The source_in of every clip marked as a through edit.
std::vector<Rational> through_edit_points(const std::vector<ClipRecord>& clips);

// The zoom of every zoomed clip that plays, over its source range.
std::vector<ZoomSpan> zoom_spans(const std::vector<ClipRecord>& clips);

// For each id, the index of the first word with that id, or none. One pass over
// the words, so a long selection stays linear in the transcript.
std::vector<std::optional<std::size_t>> first_word_indices(const std::vector<WordId>& ids,
                                                           const std::vector<SourceWord>& words);

// For each id, the first word with that id; unknown ids are skipped and a repeated
// id gives its word again.
std::vector<const SourceWord*> words_by_ids(const std::vector<WordId>& ids,
                                            const std::vector<SourceWord>& words);

// [lo, hi) per pair; the callers order each pair.
std::vector<TimeRange> ranges_from_bounds(const std::vector<std::pair<Rational, Rational>>& bounds);

std::vector<ClipView> clip_tick_views(const std::vector<ClipRecord>& clips);

// ---- Filters inside edit application ------------------------------------------

// Removes every clip but keep_id lying inside the closed swept range. When a removed
// clip starts at `point`, through_edit_out takes its through edit; otherwise it is
// left as the caller set it.
void remove_absorbed_clips(std::vector<ClipRecord>& clips, ClipId keep_id, const TimeRange& swept,
                           const Rational& point, bool& through_edit_out);

struct ClipEndEntry {
  ClipId id = 0;
  Rational source_out{};
  bool cut_after = false;  // its successor is in the list and does not continue it
  bool operator==(const ClipEndEntry&) const = default;
};

// One entry per clip that is not struck, with whether a real cut follows it.
// `successor` maps clip ids to the ids of the clips that follow them: pairs of
// (clip id, following id), the first pair of an id counting.
std::vector<ClipEndEntry> clip_end_entries(const std::vector<ClipRecord>& clips,
                                           const std::vector<std::pair<ClipId, ClipId>>& successor);

}  // namespace vc
