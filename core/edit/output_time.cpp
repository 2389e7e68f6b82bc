/*
 * Lays kept segments end to end on the output and answers where a source time lands there.
 * Building the map sums the lengths into output starts, sorts the segments by source start, and
 * cuts the source into pieces that each record their owning segment. A lookup finds the piece
 * around a time by binary search and offsets into its owner, or falls back to the next segment by
 * source start. Start and end lookups differ only in which piece they choose at a boundary, and
 * word spans use one of each.
 */
#include "core/edit/output_time.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace vc {

namespace {

using PointIter = std::vector<Rational>::const_iterator;

// Empty and reversed segments own no piece, but they stay in by_start and can still be the next
// start after a cut.
bool runs_forward(const KeptSegment& segment) {
  return segment.start < segment.end;
}

// Sweeps the points in order, holding the segments that cover the piece starting at
// each one; the smallest index held owns the piece.
void index_coverage(OutputTimeMap& map) {
  const std::vector<KeptSegment>& segments = map.segments;
  std::vector<std::size_t> opening;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (!runs_forward(segments[i])) continue;
    opening.push_back(i);
    map.points.push_back(segments[i].start);
    map.points.push_back(segments[i].end);
    map.covered.push_back(segments[i]);
  }
  // Sorted, distinct points are what the lookups search, and they leave no zero-length piece
  // between equal times.
  std::sort(map.points.begin(), map.points.end());
  map.points.erase(std::unique(map.points.begin(), map.points.end()), map.points.end());
  // Sorted, disjoint spans are what lets overlaps_kept decide with one binary search.
  map.covered = normalize_spans(std::move(map.covered)).spans;

  std::vector<std::size_t> closing = opening;
  std::stable_sort(opening.begin(), opening.end(), [&](std::size_t a, std::size_t b) {
    return segments[a].start < segments[b].start;
  });
  std::stable_sort(closing.begin(), closing.end(),
                   [&](std::size_t a, std::size_t b) { return segments[a].end < segments[b].end; });
  std::set<std::size_t> active;
  std::size_t opened = 0;
  std::size_t closed = 0;
  // For [4, 8) and [0, 6) in that order the points are 0, 4, 6, 8 and the owners 1, 0, 0. Writing
  // the bound as k + 1 keeps an empty list from wrapping around. Each start and end is itself a
  // point, so neither cursor can get stuck.
  for (std::size_t k = 0; k + 1 < map.points.size(); ++k) {
    const Rational& point = map.points[k];
    while (closed < closing.size() && segments[closing[closed]].end == point) {
      active.erase(closing[closed++]);
    }
    while (opened < opening.size() && segments[opening[opened]].start == point) {
      active.insert(opening[opened++]);
    }
    // Read after both loops, so a segment ending at this point no longer counts and one starting
    // here does. An empty set means the piece lies in a cut.
    map.owners.push_back(active.empty() ? std::nullopt : std::optional{*active.begin()});
  }
}

// The owner of the piece that ends at `above`, the first point past the time looked
// up; none before the first point or past the last.
std::optional<std::size_t> owner_below(const OutputTimeMap& map, PointIter above) {
  if (above == map.points.begin() || above == map.points.end()) return std::nullopt;
  // Piece k lies between points k and k + 1, so the point above it has index k + 1.
  return map.owners[static_cast<std::size_t>(above - map.points.begin()) - 1];
}

// output start + (t - start), for t at or after the segment's start.
[[nodiscard]] std::expected<Rational, RationalError> output_within(const OutputTimeMap& map,
                                                                   std::size_t i,
                                                                   const Rational& t) {
  // With [0, 5) and [8, 12) kept, time 9 gives 9 - 8 = 1 past the second output start 5, which is
  // 6.
  auto offset = rational_saturating_sub(t, map.segments[i].start);
  if (!offset) return offset;
  return rational_add(map.output_starts[i], *offset);
}

bool overlaps_kept(const OutputTimeMap& map, const Rational& start, const Rational& end) {
  // Without this a reversed span such as 6 to 5 would count as overlapping a kept [0, 10).
  if (!(start < end)) return false;
  // The first kept span ending after the start also begins earliest of those left, so it alone
  // needs comparing with the end.
  auto span = std::partition_point(map.covered.begin(), map.covered.end(),
                                   [&](const TimeRange& kept) { return kept.end <= start; });
  return span != map.covered.end() && span->start < end;
}

}  // namespace

std::expected<OutputTimeMap, RationalError> output_time_map(std::span<const KeptSegment> segments) {
  OutputTimeMap map;
  map.segments.assign(segments.begin(), segments.end());
  map.output_starts.reserve(segments.size());
  Rational position{0, 1};
  for (const KeptSegment& segment : segments) {
    map.output_starts.push_back(position);
    auto length = kept_length(segment);
    if (!length) return std::unexpected(length.error());
    auto next = rational_add(position, *length);
    if (!next) return std::unexpected(next.error());
    position = *next;
  }
  map.output_duration = position;
  map.by_start.resize(segments.size());
  std::iota(map.by_start.begin(), map.by_start.end(), std::size_t{0});
  // Stability keeps list order among equal starts, so the fallback lookup finds the earlier
  // segment.
  std::stable_sort(map.by_start.begin(), map.by_start.end(), [&](std::size_t a, std::size_t b) {
    return segments[a].start < segments[b].start;
  });
  index_coverage(map);
  return map;
}

std::expected<Rational, RationalError> source_to_output_time(const OutputTimeMap& map,
                                                             const Rational& t) {
  // upper_bound puts a time equal to a point into the piece that starts there, so a segment's own
  // end is already outside it.
  const auto containing =
      owner_below(map, std::upper_bound(map.points.begin(), map.points.end(), t));
  if (containing) return output_within(map, *containing, t);
  auto next = std::partition_point(map.by_start.begin(), map.by_start.end(),
                                   [&](std::size_t i) { return map.segments[i].start < t; });
  if (next == map.by_start.end()) return map.output_duration;
  return map.output_starts[*next];
}

std::expected<Rational, RationalError> source_end_to_output_time(const OutputTimeMap& map,
                                                                 const Rational& t) {
  // lower_bound puts a time equal to a point into the piece that ends there. With [10, 20) played
  // before [0, 10), time 10 as an end gives 20, but as a start gives 0.
  const auto ending = owner_below(map, std::lower_bound(map.points.begin(), map.points.end(), t));
  if (ending) return output_within(map, *ending, t);
  return source_to_output_time(map, t);
}

std::expected<WordSpanOutput, RationalError> word_span_output_range(
    std::span<const SourceWord> words, const OutputTimeMap& map, WordId start_word,
    WordId end_word) {
  const SourceWord* first = find_word(words, start_word);
  const SourceWord* last = find_word(words, end_word);
  if (first == nullptr || last == nullptr) return WordSpanOutput{.orphaned = true};
  auto output_start = source_to_output_time(map, first->start);
  if (!output_start) return std::unexpected(output_start.error());
  auto output_end = source_end_to_output_time(map, last->end);
  if (!output_end) return std::unexpected(output_end.error());
  // Judged on source times, because a wholly cut span still maps to ordinary output times at the
  // edge of kept material.
  return WordSpanOutput{first->start, *output_start, *output_end,
                        !overlaps_kept(map, first->start, last->end)};
}

std::vector<TimeRange> ranges_from_bounds(
    const std::vector<std::pair<Rational, Rational>>& bounds) {
  std::vector<TimeRange> ranges;
  ranges.reserve(bounds.size());
  // Order and duplicates are kept, and nothing is merged.
  for (const auto& [lo, hi] : bounds) ranges.push_back({lo, hi});
  return ranges;
}

}  // namespace vc
