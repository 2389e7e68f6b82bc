// The building blocks of every structural change of the timeline: restore steps,
// edit-point snapshots and birth transitions, splits, removing, striking and
// restoring material, healing, deleting and moving clips. The structural commands,
// the trims and the transition commands are made of these.
//
// Terms: an edit point is a pair of clips that follow each other among the clips
// that are not struck (struck clips between them skipped); it is a real cut when
// the outgoing clip's source_out differs from the incoming clip's source_in. A
// clip touches the closed range [s, e] when source_out >= s and source_in <= e.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/internal/clip_index.h"
#include "core/edit/timeline.h"
#include "core/edit/timeline_change.h"
#include "core/edit/transcript.h"
#include "core/time/time_range.h"

namespace vc {

using ClipIdPair = std::pair<ClipId, ClipId>;  // (outgoing, incoming)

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

// The edit points of a timeline just before a change, to tell the new real cuts
// after it. `ends[k]` is the k-th clip that plays; `points[k]`, when there is
// one, is the edit point it is the outgoing clip of.
struct EditPointSnapshot {
  std::vector<ClipIdPair> points;
  std::vector<ClipEndEntry> ends;
  IdTable positions;  // clip id to k

  bool has_point(ClipId outgoing, ClipId incoming) const;
  const ClipEndEntry* end_of(ClipId id) const;
};

// ---- Reading ------------------------------------------------------------------

// What undo needs to put back a change of material in [s, e]: Whole when the clips
// are out of source order, else the run of clips around the touched ones (up to the
// nearest playing clip on each side and one more) with the range widened to it.
TimelineRestoreStep restore_step_for_range(const std::vector<ClipRecord>& clips,
                                           const TimeRange& range);

EditPointSnapshot snapshot_edit_points(const std::vector<ClipRecord>& clips);

// Whether every clip is followed in the list by its source successor (each clip
// non-empty and starting at or after the previous one's end).
bool clips_in_source_order(const std::vector<ClipRecord>& clips);

// ---- Birth transitions --------------------------------------------------------

// The outgoing ids, in order, of the edit points that are new real cuts: the pair
// is not in the snapshot, the clips do not continue each other, the outgoing clip
// has no tail transition and did not already end a real cut at the same point.
std::vector<ClipId> outgoing_ids_of_new_cuts(const std::vector<ClipIdPair>& points,
                                             const EditPointSnapshot& snapshot,
                                             const std::vector<ClipRecord>& clips);

// Gives the birth transition to the outgoing clip of each new real cut; nothing
// when it is absent (or has neither facet).
void apply_birth_transitions(std::vector<ClipRecord>& clips, const EditPointSnapshot& snapshot,
                             const std::optional<Transition>& birth);

// ---- Splitting ----------------------------------------------------------------

// Splits the first clip with source_in < t < source_out: the new piece before t
// takes an id from `ids` and no tail transition; the piece from t keeps the id,
// the tail transition and gets `through` as its through edit. Whether it split.
bool split_clip_at(Shadow& shadow, const Rational& t, bool through, ClipIdSource& ids);

// split_clip_at with the id counter + 1 (the counter advances), for converting
// legacy snapshots.
bool split_clip_at_with_counter(std::vector<ClipRecord>& clips, const Rational& t, bool through,
                                int64_t& counter);

// Splits at e (the piece from e keeps the clip), then at s (the piece before s
// keeps the clip; the piece from s takes a new id).
void split_range_edges(Shadow& shadow, const TimeRange& range, ClipIdSource& ids);

// ---- Removing, striking and restoring -----------------------------------------

// Both do nothing unless s < e; they split at the edges, remove (or strike) every
// clip inside [s, e] and canonicalise.
void remove_range(Shadow& shadow, const TimeRange& range, ClipIdSource& ids);
void strike_range(Shadow& shadow, const TimeRange& range, ClipIdSource& ids);

// Cuts [s, e] by `mode` (Remove or Disable, which strikes), and with it every
// fragment of kept silence that the cut leaves touching the range; gives birth
// transitions. Returns the restore step taken before the change. Needs a shadow.
TimelineRestoreStep cut_range(TimelineChange& change, const TimeRange& range, TrimCut mode);

// The range widened over the struck material around it, up to the neighbouring
// words; an end inside a word stays.
TimeRange widen_restore_range(const std::vector<ClipRecord>& clips, const TimeRange& range,
                              const SourceTranscript& source);

// Unstrikes the widened range; gives birth transitions. Returns the restore step of
// the widened range. Needs a shadow.
TimelineRestoreStep unstrike_range(TimelineChange& change, const TimeRange& range);

// Clears the first through edit at t and canonicalises; the restore step, or none
// when there is no through edit at t.
std::optional<TimelineRestoreStep> heal_at(std::vector<ClipRecord>& clips, const Rational& t);

// ---- Clips by id --------------------------------------------------------------

// The source ranges of the named clips in timeline order, each clip once:
// ClipDisabled for a struck clip (first in timeline order), then UnknownClip for
// the first listed id that names no clip.
[[nodiscard]] std::expected<std::vector<TimeRange>, EditError> clip_ranges_to_delete(
    const std::vector<ClipRecord>& clips, const std::vector<ClipId>& ids);

// Moves the run first..last before the clip `before` (to the end when absent),
// canonicalises and gives birth transitions. Returns a Whole restore step.
[[nodiscard]] std::expected<TimelineRestoreStep, EditError> move_clip_run(
    std::vector<ClipRecord>& clips, ClipId first, ClipId last, std::optional<ClipId> before,
    const std::optional<Transition>& birth);

// ---- List helpers -------------------------------------------------------------

struct SplitClips {
  std::vector<ClipRecord> inside;  // source_in >= start and source_out <= end
  std::vector<ClipRecord> outside;
};

// Moves the clips into the two lists, keeping their order.
SplitClips split_clips_by_range(std::vector<ClipRecord> clips, const TimeRange& range);

// Inserts the run, in order, before `position`.
void insert_clip_run(std::vector<ClipRecord>& clips, std::size_t position,
                     std::vector<ClipRecord> run);

std::vector<ClipId> unstruck_clip_ids(const std::vector<ClipRecord>& clips);

// (ids[0], ids[1]), (ids[1], ids[2]), ...
std::vector<std::pair<ClipId, ClipId>> adjacent_id_pairs(const std::vector<ClipId>& ids);

}  // namespace vc
