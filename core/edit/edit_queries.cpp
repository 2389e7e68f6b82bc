/*
 * Turns ranges and ids into edit commands, and reads clip and word lists to answer what an edit
 * needs to know. The range builders share one_command_per_range, the two overlap filters share
 * ranges_over_clips, and words_by_ids rests on first_word_indices. No state is kept between calls.
 * Results come back by value, except that remove_absorbed_clips changes its caller's list and flag
 * in place.
 */
#include "core/edit/edit_queries.h"

#include <algorithm>

#include "core/edit/timeline_blocks_index.h"

namespace vc {

namespace {

// Moves the leaf commands out of `commands`, so the caller's list is left moved-from. Nested calls
// append to the same `out`, which gives depth-first order; an empty Compound adds nothing.
void flatten_into(std::vector<Command>& out, std::vector<Command>& commands) {
  for (Command& command : commands) {
    if (auto* compound = std::get_if<Compound>(&command.value)) {
      flatten_into(out, compound->commands);
    } else {
      out.push_back(std::move(command));
    }
  }
}

// `make` must return a record that StructuralCommand accepts; commands of another family need
// their own loop, as in delete_export_range_commands.
template <class Make>
std::vector<Command> one_command_per_range(std::vector<TimeRange> ranges, Make make) {
  std::vector<Command> commands;
  commands.reserve(ranges.size());
  for (TimeRange& range : ranges) commands.emplace_back(StructuralCommand{make(std::move(range))});
  return commands;
}

// The ranges that overlap some clip of the filter.
std::vector<TimeRange> ranges_over_clips(std::vector<TimeRange> ranges,
                                         const std::vector<ClipRecord>& clips, ClipFilter filter) {
  const ClipSourceIndex index(clips, filter);
  std::erase_if(ranges, [&](const TimeRange& range) { return !index.overlaps(range); });
  return ranges;
}

}  // namespace

std::vector<Command> flatten_commands(std::vector<Command> commands) {
  std::vector<Command> flat;
  // The top-level count is only a first guess, since a Compound may hold several commands or none.
  flat.reserve(commands.size());
  flatten_into(flat, commands);
  return flat;
}

std::vector<Command> toggle_strike_commands(std::vector<TimeRange> ranges) {
  return one_command_per_range(std::move(ranges), [](TimeRange r) { return ToggleStrike{r}; });
}

std::vector<Command> restore_strike_commands(std::vector<TimeRange> ranges) {
  return one_command_per_range(std::move(ranges), [](TimeRange r) { return RestoreStrike{r}; });
}

std::vector<Command> delete_export_range_commands(const std::vector<int64_t>& ids) {
  std::vector<Command> commands;
  commands.reserve(ids.size());
  for (int64_t id : ids) commands.emplace_back(AnnotationCommand{DeleteExportRange{id}});
  return commands;
}

std::vector<Command> strike_commands_in_range(const std::vector<ClipRecord>& clips,
                                              const TimeRange& range) {
  std::vector<TimeRange> parts;
  for (const ClipRecord& clip : clips) {
    if (!clip.struck) continue;
    const Rational start = std::max(clip.source_in, range.start);
    const Rational end = std::min(clip.source_out, range.end);
    // The strict test drops empty overlaps: a clip [0, 2) against the range [2, 4) gives start 2
    // and end 2. It also drops a reversed clip, whose start stays above its end.
    if (start < end) parts.push_back({start, end});
  }
  return toggle_strike_commands(std::move(parts));
}

// The flag holds for the whole list, so a caller with both removed and struck material has to
// split its ranges first.
std::vector<Command> restore_commands_for_ranges(std::vector<TimeRange> ranges, bool removed) {
  if (removed) return restore_region_commands(std::move(ranges));
  return restore_strike_commands(std::move(ranges));
}

std::vector<Command> restore_region_commands(std::vector<TimeRange> ranges) {
  return one_command_per_range(std::move(ranges), [](TimeRange r) { return RestoreRegion{r}; });
}

std::vector<TimeRange> ranges_over_kept_clips(std::vector<TimeRange> ranges,
                                              const std::vector<ClipRecord>& clips) {
  return ranges_over_clips(std::move(ranges), clips, ClipFilter::Kept);
}

std::vector<TimeRange> ranges_over_struck_clips(std::vector<TimeRange> ranges,
                                                const std::vector<ClipRecord>& clips) {
  return ranges_over_clips(std::move(ranges), clips, ClipFilter::Struck);
}

std::vector<ClipId> unstruck_clip_ids(const std::vector<ClipRecord>& clips) {
  std::vector<ClipId> ids;
  ids.reserve(clips.size());
  for (const ClipRecord& clip : clips) {
    if (!clip.struck) ids.push_back(clip.id);
  }
  return ids;
}

std::vector<std::pair<ClipId, ClipId>> adjacent_id_pairs(const std::vector<ClipId>& ids) {
  std::vector<std::pair<ClipId, ClipId>> pairs;
  // On an empty list size() - 1 would wrap to a huge unsigned number and the reserve below would
  // throw.
  if (ids.size() < 2) return pairs;
  pairs.reserve(ids.size() - 1);
  for (std::size_t i = 0; i + 1 < ids.size(); ++i) pairs.emplace_back(ids[i], ids[i + 1]);
  return pairs;
}

std::vector<Rational> through_edit_points(const std::vector<ClipRecord>& clips) {
  std::vector<Rational> points;
  for (const ClipRecord& clip : clips) {
    if (clip.through_edit) points.push_back(clip.source_in);
  }
  return points;
}

std::vector<ZoomSpan> zoom_spans(const std::vector<ClipRecord>& clips) {
  std::vector<ZoomSpan> spans;
  for (const ClipRecord& clip : clips) {
    // A reversed clip plays nothing, so it frames nothing either.
    if (clip.struck || clip.source_out < clip.source_in || !clip.zoom) continue;
    spans.push_back({{clip.source_in, clip.source_out}, *clip.zoom});
  }
  return spans;
}

// Sorts the distinct ids, fills in their word indices during one walk over the words, then reads
// the answers back in the order of `ids`. With ids {5, 9, 3, 5} and words numbered 3, 5, 3, the
// table ends as 3 -> 0, 5 -> 1, 9 -> none, and the result is {1, none, 0, 1}.
std::vector<std::optional<std::size_t>> first_word_indices(const std::vector<WordId>& ids,
                                                           const std::vector<SourceWord>& words) {
  // The distinct ids sorted, each with the first word found for it.
  std::vector<std::pair<WordId, std::optional<std::size_t>>> wanted;
  wanted.reserve(ids.size());
  for (WordId id : ids) wanted.emplace_back(id, std::nullopt);
  std::sort(wanted.begin(), wanted.end());
  // Whole pairs are compared, so repeats collapse only because no index has been filled in yet.
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  auto lookup = [&](WordId id) {
    return std::lower_bound(wanted.begin(), wanted.end(), id,
                            [](const auto& entry, WordId key) { return entry.first < key; });
  };
  // Lets the walk stop once each distinct id has its word; an unknown id keeps it going to the
  // end.
  std::size_t unresolved = wanted.size();
  for (std::size_t i = 0; i < words.size() && unresolved > 0; ++i) {
    auto found = lookup(words[i].id);
    // `found->second` asks whether an index is present, not whether it is nonzero, so index 0
    // counts and a later word with the same id cannot replace it.
    if (found == wanted.end() || found->first != words[i].id || found->second) continue;
    found->second = i;
    --unresolved;
  }
  std::vector<std::optional<std::size_t>> indices;
  indices.reserve(ids.size());
  // The lookup cannot miss here, because every id in `ids` was entered in the table.
  for (WordId id : ids) indices.push_back(lookup(id)->second);
  return indices;
}

std::vector<const SourceWord*> words_by_ids(const std::vector<WordId>& ids,
                                            const std::vector<SourceWord>& words) {
  std::vector<const SourceWord*> found;
  found.reserve(ids.size());
  for (const auto& index : first_word_indices(ids, words)) {
    // The pointers refer into the caller's `words` and hold only while that vector lives and is
    // not reallocated.
    if (index) found.push_back(&words[*index]);
  }
  return found;
}

std::vector<TimeRange> ranges_from_bounds(
    const std::vector<std::pair<Rational, Rational>>& bounds) {
  std::vector<TimeRange> ranges;
  ranges.reserve(bounds.size());
  for (const auto& [lo, hi] : bounds) ranges.push_back({lo, hi});
  return ranges;
}

std::vector<ClipView> clip_tick_views(const std::vector<ClipRecord>& clips) {
  std::vector<ClipView> views;
  views.reserve(clips.size());
  for (const ClipRecord& clip : clips) views.push_back(clip_view(clip));
  return views;
}

void remove_absorbed_clips(std::vector<ClipRecord>& clips, ClipId keep_id, const TimeRange& swept,
                           const Rational& point, bool& through_edit_out) {
  std::erase_if(clips, [&](const ClipRecord& clip) {
    // Both ends are inclusive: for a sweep from 2 to 6, a clip [4, 6) goes and a clip [4, 7)
    // stays.
    const bool absorbed =
        clip.id != keep_id && clip.source_in >= swept.start && clip.source_out <= swept.end;
    // The flag has to be read here, before the clip is erased. The kept clip never sets it, even
    // when it starts at the point.
    if (absorbed && clip.source_in == point) through_edit_out = clip.through_edit;
    return absorbed;
  });
}

std::vector<ClipEndEntry> clip_end_entries(
    const std::vector<ClipRecord>& clips, const std::vector<std::pair<ClipId, ClipId>>& successor) {
  std::vector<ClipId> followed;
  followed.reserve(successor.size());
  for (const auto& pair : successor) followed.push_back(pair.first);
  // Entries of `followed` stand at the same positions as their pairs, so an index found here also
  // serves for `successor`.
  const IdTable next_of(followed);
  // Struck clips are in this table too, so a struck successor is still compared.
  const IdTable by_id(clip_ids_of(clips));

  std::vector<ClipEndEntry> entries;
  entries.reserve(clips.size());
  for (const ClipRecord& clip : clips) {
    if (clip.struck) continue;
    // Stays false when the clip has no successor pair or its successor is not in the list.
    bool cut_after = false;
    if (auto k = next_of.find(clip.id)) {
      if (auto incoming = by_id.find(successor[*k].second)) {
        // Only source times decide: a clip ending at 6 followed by one starting at 8 has a cut,
        // while one starting at exactly 6 continues it.
        cut_after = clips[*incoming].source_in != clip.source_out;
      }
    }
    entries.push_back({clip.id, clip.source_out, cut_after});
  }
  return entries;
}

}  // namespace vc
