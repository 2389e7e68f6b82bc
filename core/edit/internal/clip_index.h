// Lookups of source time among the clips of a timeline in logarithmic time, so that
// the steps that ask them once per clip or per word stay near linear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/edit/timeline.h"
#include "core/time/time_range.h"

namespace vc {

enum class ClipFilter { All, Kept, Struck };

// The clips of one filter ordered by source_in (then list position).
class ClipSourceIndex {
 public:
  ClipSourceIndex(const std::vector<ClipRecord>& clips, ClipFilter filter);

  // Some clip with source_in < range.end and range.start < source_out.
  bool overlaps(const TimeRange& range) const;

  // The list index of the clip with the least source_in at or after t, the first
  // in list order among equal starts: the source successor of a clip ending at t.
  std::optional<std::size_t> first_starting_at_or_after(const Rational& t) const;

  // The list index of a clip with source_in <= t < source_out. The clips of a
  // timeline do not overlap, so there is at most one.
  std::optional<std::size_t> containing(const Rational& t) const;

 private:
  struct Entry {
    Rational in;
    Rational out;
    std::size_t index;
  };
  std::vector<Entry> entries_;
  std::vector<Rational> max_out_;  // the greatest source_out of entries_[0..i]
};

// Positions of ids in one list, found in constant time, so building one costs a
// few allocations however long the list is. The first position of a repeated
// id wins. Clip ids are handed out in sequence and never reused, so the ids of
// a list mostly fill a range a few times its length: then a slot per id of
// the range answers with one read. Ids spread wider go to a flat open-addressed
// table, which keeps the list and, per slot, only a position in it. Either way
// a slot holds four bytes: a table is made for every clip list a command looks
// up, and a small one stays in the cache.
class IdTable {
 public:
  explicit IdTable(std::vector<ClipId> ids);

  std::optional<std::size_t> find(ClipId id) const;

 private:
  std::size_t slot_of(ClipId id) const;

  std::vector<ClipId> ids_;      // only for the open-addressed table
  std::vector<uint32_t> slots_;  // a position in the list plus one, or 0 when empty
  std::size_t mask_ = 0;
  bool direct_ = false;  // slots_[id - lowest_] is the id's own slot
  int64_t lowest_ = 0;
};

std::vector<ClipId> clip_ids_of(const std::vector<ClipRecord>& clips);

// The ranges that overlap (by a positive length) a clip that is not struck.
std::vector<TimeRange> ranges_over_kept_clips(std::vector<TimeRange> ranges,
                                              const std::vector<ClipRecord>& clips);

// The ranges that overlap (by a positive length) a struck clip.
std::vector<TimeRange> ranges_over_struck_clips(std::vector<TimeRange> ranges,
                                                const std::vector<ClipRecord>& clips);

}  // namespace vc
