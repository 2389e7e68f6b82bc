/*
 * Answers two kinds of lookup over lists of clips: by source time and by id. ClipSourceIndex
 * copies the in and out points of the selected clips, sorts them by in point and keeps a running
 * maximum of the out points, so a query is one binary search. IdTable maps an id to its first
 * position in a list, through either a slot per id or a hash table, decided once in its
 * constructor. Both are snapshots that answer with positions, so they must be built again after
 * the list changes.
 */
#include "core/edit/internal/clip_index.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace vc {

namespace {

bool selected(const ClipRecord& clip, ClipFilter filter) {
  switch (filter) {
    case ClipFilter::All:
      return true;
    case ClipFilter::Kept:
      return !clip.struck;
    case ClipFilter::Struck:
      return clip.struck;
  }
  return false;
}

// The ranges that overlap some clip of the filter.
std::vector<TimeRange> ranges_over_clips(std::vector<TimeRange> ranges,
                                         const std::vector<ClipRecord>& clips, ClipFilter filter) {
  const ClipSourceIndex index(clips, filter);
  std::erase_if(ranges, [&](const TimeRange& range) { return !index.overlaps(range); });
  return ranges;
}

}  // namespace

ClipSourceIndex::ClipSourceIndex(const std::vector<ClipRecord>& clips, ClipFilter filter) {
  entries_.reserve(clips.size());
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (selected(clips[i], filter))
      entries_.push_back({clips[i].source_in, clips[i].source_out, i});
  }
  // Equal starts fall back to list position, which makes the order total and lets
  // first_starting_at_or_after return the first clip in list order.
  auto by_start = [](const Entry& a, const Entry& b) {
    if (auto order = a.in <=> b.in; order != 0) return order < 0;
    return a.index < b.index;
  };
  // Most timelines play in source order; they need no sort.
  if (!std::is_sorted(entries_.begin(), entries_.end(), by_start)) {
    std::sort(entries_.begin(), entries_.end(), by_start);
  }
  max_out_.reserve(entries_.size());
  for (const Entry& entry : entries_) {
    max_out_.push_back(max_out_.empty() ? entry.out : std::max(max_out_.back(), entry.out));
  }
}

bool ClipSourceIndex::overlaps(const TimeRange& range) const {
  // The entries starting before range.end form a prefix; one of them must reach
  // past range.start.
  auto end = std::lower_bound(entries_.begin(), entries_.end(), range.end,
                              [](const Entry& e, const Rational& t) { return e.in < t; });
  if (end == entries_.begin()) return false;
  // For clips [0, 9), [2, 3) and [5, 6) the maxima are 9, 9, 9, so range [7, 8) is found to
  // overlap the long first clip although the last one ends at 6. The comparison is strict: a clip
  // ending exactly at range.start does not count.
  return range.start < max_out_[static_cast<std::size_t>(end - entries_.begin()) - 1];
}

std::optional<std::size_t> ClipSourceIndex::first_starting_at_or_after(const Rational& t) const {
  auto found = std::lower_bound(entries_.begin(), entries_.end(), t,
                                [](const Entry& e, const Rational& x) { return e.in < x; });
  if (found == entries_.end()) return std::nullopt;
  return found->index;
}

std::optional<std::size_t> ClipSourceIndex::containing(const Rational& t) const {
  auto after = std::upper_bound(entries_.begin(), entries_.end(), t,
                                [](const Rational& x, const Entry& e) { return x < e.in; });
  if (after == entries_.begin()) return std::nullopt;
  // The last clip starting at or before t is the only candidate, because clips that do not overlap
  // cannot reach past the start of a later one.
  const Entry& candidate = *std::prev(after);
  if (!(t < candidate.out)) return std::nullopt;
  return candidate.index;
}

namespace {

// Ids spread over at most this many times the list's length (and a little
// more for short lists) get a slot per id of their range.
constexpr uint64_t kDirectSpread = 4;
constexpr uint64_t kDirectSlack = 64;

}  // namespace

IdTable::IdTable(std::vector<ClipId> ids) : ids_(std::move(ids)) {
  assert(ids_.size() < UINT32_MAX);
  if (ids_.empty()) return;
  const auto [lowest, highest] = std::ranges::minmax(ids_);
  // The span of the range, unsigned so that ids far apart cannot overflow it.
  const uint64_t span = static_cast<uint64_t>(highest.value) - static_cast<uint64_t>(lowest.value);
  // Ids 10, 12 and 40 have a span of 30, below 4 * 3 + 64 = 76, and get 31 direct slots; ids 1 and
  // 1000 span 999 against a limit of 72 and are hashed.
  if (span < kDirectSpread * ids_.size() + kDirectSlack) {
    direct_ = true;
    lowest_ = lowest.value;
    slots_.assign(span + 1, 0);
    // Walking backwards lets the first position of a repeated id be written last and so win.
    for (std::size_t position = ids_.size(); position-- > 0;) {
      slots_[static_cast<uint64_t>(ids_[position].value) - static_cast<uint64_t>(lowest_)] =
          static_cast<uint32_t>(position + 1);
    }
    ids_ = {};
    return;
  }
  // At most two thirds full, so that a probe stays short.
  std::size_t capacity = 16;
  while (capacity < ids_.size() + ids_.size() / 2) capacity *= 2;
  slots_.assign(capacity, 0);
  // The capacity is a power of two, so the mask can replace a modulo, and larger than the list, so
  // a probe for an absent id ends at an empty slot.
  mask_ = capacity - 1;
  for (std::size_t position = 0; position < ids_.size(); ++position) {
    uint32_t& slot = slots_[slot_of(ids_[position])];
    // A slot already filled here holds an equal id, since slot_of stops only at an empty slot or a
    // match; leaving it keeps the first position.
    if (slot == 0) slot = static_cast<uint32_t>(position + 1);
  }
}

std::size_t IdTable::slot_of(ClipId id) const {
  // splitmix64 spreads the sequential ids over the table.
  uint64_t h = static_cast<uint64_t>(id.value) + 0x9e3779b97f4a7c15ULL;
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  h ^= h >> 31;
  std::size_t slot = static_cast<std::size_t>(h) & mask_;
  while (slots_[slot] != 0 && ids_[slots_[slot] - 1] != id) slot = (slot + 1) & mask_;
  return slot;
}

std::optional<std::size_t> IdTable::find(ClipId id) const {
  if (slots_.empty()) return std::nullopt;
  if (direct_) {
    // An id below lowest_ wraps to a huge offset, so one bound check rejects ids on both sides.
    const uint64_t offset = static_cast<uint64_t>(id.value) - static_cast<uint64_t>(lowest_);
    if (offset >= slots_.size() || slots_[offset] == 0) return std::nullopt;
    return slots_[offset] - 1;
  }
  const uint32_t slot = slots_[slot_of(id)];
  if (slot == 0) return std::nullopt;
  return slot - 1;
}

std::vector<ClipId> clip_ids_of(const std::vector<ClipRecord>& clips) {
  std::vector<ClipId> ids;
  ids.reserve(clips.size());
  for (const ClipRecord& clip : clips) ids.push_back(clip.id);
  return ids;
}

std::vector<TimeRange> ranges_over_kept_clips(std::vector<TimeRange> ranges,
                                              const std::vector<ClipRecord>& clips) {
  return ranges_over_clips(std::move(ranges), clips, ClipFilter::Kept);
}

std::vector<TimeRange> ranges_over_struck_clips(std::vector<TimeRange> ranges,
                                                const std::vector<ClipRecord>& clips) {
  return ranges_over_clips(std::move(ranges), clips, ClipFilter::Struck);
}

}  // namespace vc
