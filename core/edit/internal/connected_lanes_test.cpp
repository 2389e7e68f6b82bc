/*
 * Checks the lane code in two ways. Small hand-written lists pin down entry building, the span
 * pairing, the raising order and the lane offered to a new clip. Then seeded random timelines run
 * through the real functions and through slow, literal versions of the same rules, and the results
 * must match. A random round depends on its order: overlaps are compared on the lanes as drawn,
 * the lanes are raised in place, and the free lane is compared on the raised timeline.
 */
#include "core/edit/internal/connected_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "core/edit/internal/timeline_apply_testing.h"
#include "core/edit/internal/timeline_connected.h"

namespace vc {
namespace {

using namespace vc::testing;

TEST(LaneEntries, OnePerSpanWithItsPlaceInTheWholeList) {
  // Clip 5 has no span, so it yields no entry, yet 6 keeps position 2 rather than 1: the position
  // must still index the full connected list when lanes are written back.
  const std::vector<ConnectedPlacement> placements = {{4, 1, true, range(q(0), q(2))},
                                                      {5, 1, false, std::nullopt},
                                                      {6, 2, true, range(q(1), q(3))}};
  EXPECT_EQ(
      lane_entries_marking_clip(placements, 6),
      (std::vector<LaneEntry>{{4, 0, false, range(q(0), q(2))}, {6, 2, true, range(q(1), q(3))}}));
  // The set names the first group here, so the flags flip: 4 is missing from it and goes later.
  // Naming 5, which has no span, adds no entry.
  EXPECT_EQ(
      lane_entries_by_span_set(placements, {6, 5}),
      (std::vector<LaneEntry>{{4, 0, true, range(q(0), q(2))}, {6, 2, false, range(q(1), q(3))}}));
}

TEST(ConnectedClipsWithSpans, StopsAtTheEndOfTheShorterList) {
  const std::vector<ConnectedClip> list = {connected(4, 1, q(0), q(1)), connected(5, 1, q(1), q(1)),
                                           connected(6, 1, q(2), q(1))};
  const std::vector<ConnectedPlacement> placements = {{4, 1, true, range(q(0), q(1))},
                                                      {5, 1, true, range(q(1), q(2))}};
  const std::vector<ConnectedSpan> spans = connected_clips_with_spans(list, placements);
  // An assertion, since the next checks read element 1.
  ASSERT_EQ(spans.size(), 2u);
  // The result points into the list passed in, so that list has to outlive it.
  EXPECT_EQ(spans[1].connected, &list[1]);
  EXPECT_EQ(spans[1].span, range(q(1), q(2)));
}

TEST(RaiseConnectedLanes, TheEarlierGroupKeepsItsLanes) {
  // 7 and 8 collide with 5 of the first group; 8 then with 7 and with 6 as well.
  std::vector<ConnectedClip> list = {connected(7, 1, q(0), q(1)), connected(5, 1, q(0), q(1)),
                                     connected(8, 1, q(0), q(1)), connected(6, 1, q(0), q(1), 3)};
  // Only the entry spans count here, not the clips' own times. The first group is walked by start:
  // 6 keeps lane 3 over [0, 9), then 5 keeps lane 1 over [2, 4). Next 7 over [3, 6) meets 5 and
  // moves to 2. Last, 8 finds 1, 2 and 3 taken by 5, 7 and 6, and ends on 4.
  raise_connected_lanes(list, {{7, 0, true, range(q(3), q(6))},
                               {5, 1, false, range(q(2), q(4))},
                               {8, 2, true, range(q(3), q(6))},
                               {6, 3, false, range(q(0), q(9))}});
  std::vector<uint32_t> lanes;
  for (const ConnectedClip& c : list) lanes.push_back(c.lane);
  EXPECT_EQ(lanes, (std::vector<uint32_t>{2, 1, 4, 3}));
}

struct FreeLaneCase {
  std::string name;
  ConnectedClip candidate;
  uint32_t expected;
};

TEST(PickFreeLane, TheLowestLaneFreeAtTheCandidatesSpan) {
  // Lane 1 holds [0, 5) and [7, 10); lane 2 holds [2, 6) and [7, 9).
  const Timeline timeline{{clip(1, q(0), q(10)), clip(2, q(10), q(20), struck)},
                          {connected(1, 1, q(0), q(5)), connected(2, 1, q(2), q(4), 2),
                           connected(3, 1, q(7), q(2), 2), connected(4, 1, q(7), q(3))}};
  // The candidate's own lane plays no part: the first case asks for 5 and gets 1. At [3, 4) it
  // meets clips 1 and 2, so lanes 1 and 2 are out. At [9, 10) it meets clip 4 on lane 1 but merely
  // touches the end of clip 3 on lane 2. The two broken rules also cover [3, 4), yet give 1,
  // because a refusal that is not about lanes ends the search.
  const std::vector<FreeLaneCase> cases = {
      {"lane 1 free", connected(9, 1, q(6), q(1), 5), 1},
      {"touching spans leave lane 1 free", connected(9, 1, q(5), q(2)), 1},
      {"lanes 1 and 2 taken", connected(9, 1, q(3), q(1)), 3},
      {"lane 2 free past a touching end", connected(9, 1, q(9), q(1)), 2},
      {"no span on a struck host", connected(9, 2, q(12), q(1)), 1},
      {"another rule broken: a used id", connected(2, 1, q(3), q(1)), 1},
      {"another rule broken: an unknown host", connected(9, 7, q(3), q(1)), 1},
  };
  for (const FreeLaneCase& c : cases) {
    EXPECT_EQ(pick_free_lane(timeline, c.candidate), c.expected) << c.name;
  }
}

// ---- Against the plain forms of the rules, on random timelines ------------------

// Every pair in list order, as the rules are worded.
std::optional<ConnectedClipId> first_pair_by_every_pair(
    const std::vector<ConnectedClip>& list, const std::vector<ConnectedPlacement>& placements,
    const std::function<bool(const ConnectedClip&, const ConnectedClip&)>& conflict) {
  // The pair with the smallest first index wins, then the smallest second index, which fixes the
  // answer when several pairs conflict.
  for (std::size_t i = 0; i < list.size(); ++i) {
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      if (!placements[i].span || !placements[j].span || !conflict(list[i], list[j])) continue;
      const TimeRange& a = *placements[i].span;
      const TimeRange& b = *placements[j].span;
      // Spans are half-open, so [0, 2) and [2, 3) do not meet.
      if (!(a.start < b.end && b.start < a.end)) continue;
      if (a.start == b.start) return std::max(list[i].id, list[j].id);
      return a.start < b.start ? list[j].id : list[i].id;
    }
  }
  return std::nullopt;
}

// Trying lane after lane on a copy, as the dispatcher's rule is worded.
uint32_t free_lane_by_trying(const Timeline& timeline, const ConnectedClip& candidate) {
  // The loop has no upper bound. It ends because a clip blocks no lane but its own, provided the
  // timeline's clips do not already collide with one another; such a collision would be reported
  // whatever lane is tried.
  for (uint32_t lane = 1;; ++lane) {
    // A fresh copy per try, so nothing carries over from the lane tried before.
    Timeline trial = timeline;
    std::vector<ConnectedClip> list = trial.connected;
    list.push_back(candidate);
    list.back().lane = lane;
    auto result = replace_connected_clips_checked(trial, list);
    if (result || result.error().kind != TimelineErrorKind::ConnectedLaneOverlap) return lane;
  }
}

// Lane by lane, each span compared with every span given before it.
std::vector<uint32_t> lanes_by_every_span(std::vector<ConnectedClip> list,
                                          std::vector<LaneEntry> entries) {
  // Position is left out of the key, so ids must be distinct for the order to be settled; the
  // random timelines see to that.
  std::sort(entries.begin(), entries.end(), [](const LaneEntry& a, const LaneEntry& b) {
    return std::tie(a.later_group, a.span.start, a.id) <
           std::tie(b.later_group, b.span.start, b.id);
  });
  std::map<uint32_t, std::vector<TimeRange>> given;
  auto taken = [&](uint32_t lane, const TimeRange& s) {
    return std::any_of(given[lane].begin(), given[lane].end(),
                       [&](const TimeRange& g) { return g.start < s.end && s.start < g.end; });
  };
  for (const LaneEntry& e : entries) {
    // The list was taken by value, so raising lanes here leaves the caller's timeline as it was
    // for the real function.
    uint32_t& lane = list[e.position].lane;
    while (taken(lane, e.span)) ++lane;
    given[lane].push_back(e.span);
  }
  std::vector<uint32_t> lanes;
  for (const ConnectedClip& c : list) lanes.push_back(c.lane);
  return lanes;
}

// Draws timelines from one generator, so a round depends on the seed and on the draws made before
// it. Adding or moving a draw changes the rounds that follow.
class RandomTimelines {
 public:
  explicit RandomTimelines(uint32_t seed) : rng_(seed) {}

  // Output: clip 1 [0, 10), clip 3 [10, 25), clip 4 [25, 33); clip 2 is struck.
  // Times on half seconds, so starts often tie.
  Timeline make() {
    Timeline timeline{{clip(1, q(0), q(10)), clip(2, q(12), q(20), struck), clip(3, q(25), q(40)),
                       clip(4, q(42), q(50))},
                      {}};
    // Distinct ids in shuffled order, so that list order and id order disagree and a mix-up
    // between the two tie rules shows.
    std::vector<ConnectedClipId> ids(30);
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), rng_);
    // From 0 to 12 clips, so the empty list is covered too.
    const int64_t count = pick(13);
    for (int64_t k = 0; k < count; ++k) {
      timeline.connected.push_back(candidate(timeline, ids[static_cast<std::size_t>(k)]));
    }
    return timeline;
  }

  ConnectedClip candidate(const Timeline& timeline, ConnectedClipId id) {
    const ClipRecord& host = timeline.clips[static_cast<std::size_t>(pick(4))];
    // Works on numerators alone, which holds because the hosts' bounds are whole seconds. For [25,
    // 40) this gives 30 halves, and the point falls between 25 and 39.5, inside the half-open
    // range.
    const int64_t halves = 2 * (host.source_out.num - host.source_in.num);
    const Rational at = rational_reduce(2 * host.source_in.num + pick(halves), 2);
    // From half a second to 10 seconds, long enough to run past the host's end into the next
    // clip's output.
    const Rational duration = rational_reduce(1 + pick(20), 2);
    // Just three lanes, so that collisions are frequent.
    const uint32_t lane = static_cast<uint32_t>(1 + pick(3));
    const ConnectedContent contents[] = {ConnectedText{"t", {}}, ConnectedImage{1},
                                         ConnectedVideo{2}};
    return connected(id, host.id, at, duration, lane, contents[pick(3)]);
  }

  // Gives 0 to n - 1. The distribution includes both bounds, so n must be at least 1.
  int64_t pick(int64_t n) { return std::uniform_int_distribution<int64_t>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
};

bool same_lane(const ConnectedClip& a, const ConnectedClip& b) {
  return a.lane == b.lane;
}
// Lanes are ignored: two videos conflict even on different lanes.
bool both_video(const ConnectedClip& a, const ConnectedClip& b) {
  return std::holds_alternative<ConnectedVideo>(a.content) &&
         std::holds_alternative<ConnectedVideo>(b.content);
}

TEST(ConnectedSweeps, AgreeWithThePlainRulesOnRandomTimelines) {
  RandomTimelines random(20240611);
  int lane_overlaps = 0;
  for (int round = 0; round < 3000; ++round) {
    Timeline timeline = random.make();
    auto placements = place_connected_clips(timeline);
    ASSERT_TRUE(placements.has_value());

    // Has to come before the raising below, which would remove the overlaps being looked for.
    const auto overlap = first_pair_by_every_pair(timeline.connected, *placements, same_lane);
    auto valid = validate_timeline(timeline);
    if (overlap) {
      ++lane_overlaps;
      ASSERT_FALSE(valid.has_value()) << round;
      EXPECT_EQ(valid.error(),
                (TimelineError{TimelineErrorKind::ConnectedLaneOverlap, overlap->value}))
          << round;
    } else {
      // The generator breaks no other rule, so without a lane overlap the timeline must pass, even
      // when two videos play at once on different lanes.
      EXPECT_TRUE(valid.has_value()) << round;
    }
    EXPECT_EQ(find_video_card_overlap(timeline),
              first_pair_by_every_pair(timeline.connected, *placements, both_video))
        << round;

    // With no clips there are no entries either, so the id 0 has nothing to mark.
    const ConnectedClipId edited = timeline.connected.empty() ? 0 : timeline.connected.front().id;
    std::vector<LaneEntry> entries = lane_entries_marking_clip(*placements, edited);
    // Computed first, because the next call changes the lanes that both versions start from.
    const std::vector<uint32_t> expected_lanes = lanes_by_every_span(timeline.connected, entries);
    raise_connected_lanes(timeline.connected, entries);
    std::vector<uint32_t> lanes;
    for (const ConnectedClip& c : timeline.connected) lanes.push_back(c.lane);
    EXPECT_EQ(lanes, expected_lanes) << round;
    // Stops the test on failure, since the lane-by-lane search below ends only on a timeline
    // without collisions.
    ASSERT_TRUE(validate_timeline(timeline).has_value()) << round;

    // A used id now and then, so that other refusals also give lane 1.
    const ConnectedClip candidate = random.candidate(timeline, 31 - random.pick(3));
    EXPECT_EQ(pick_free_lane(timeline, candidate), free_lane_by_trying(timeline, candidate))
        << round;
  }
  EXPECT_GT(lane_overlaps, 1000);  // the random timelines do exercise the rule
}

}  // namespace
}  // namespace vc
