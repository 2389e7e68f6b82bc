/*
 * Checks edits of clip edges in two ways. Tables give apply a small list of clips and one command,
 * then compare the whole resulting list or the exact error; the limit and absorption functions are
 * called directly. A seeded generator then runs long mixed sequences, where the result of each
 * accepted command is the input of the next. In the tables a clip created by the command is
 * expected under id 100, so rows that create one must not use 100 for a clip of their own.
 */
#include "core/edit/internal/timeline_trim.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/internal/timeline_apply_testing.h"
#include "core/edit/internal/timeline_trim_testing.h"

namespace vc {
namespace {

using namespace vc::testing;
using K = EditErrorKind;

// The largest whole time an int64_t numerator can hold, so adding a positive amount to it
// overflows. The refusal tables use it to reach the Overflow error.
constexpr Rational kHuge{std::numeric_limits<int64_t>::max(), 1};

// A [0, 4) and B [6, 10), the material between them removed.
const std::vector<ClipRecord> kGap = {clip(1, q(0), q(4)), clip(2, q(6), q(10))};
// The same with [4, 6) struck instead.
const std::vector<ClipRecord> kStruck = {clip(1, q(0), q(4)), clip(3, q(4), q(6), struck),
                                         clip(2, q(6), q(10))};
// One clip bladed at 5: [0, 5) and [5, 10) marked as a through edit.
const std::vector<ClipRecord> kBladed = {clip(100, q(0), q(5)), clip(1, q(5), q(10), through)};

// With the default cut, material trimmed off stays in the list as a struck clip, so a shortening
// row must expect that extra clip. TrimCut::Remove drops it from the list instead.
Command trim_in(ClipId id, Rational to, TrimCut cut = TrimCut::Disable) {
  return structural(TrimClipIn{id, to, cut});
}
Command trim_out(ClipId id, Rational to, TrimCut cut = TrimCut::Disable) {
  return structural(TrimClipOut{id, to, cut});
}
// The id names the clip before the edit point, and `to` is that clip's new end. The clip after it
// is found by the command.
Command roll(ClipId id, Rational to, TrimCut cut = TrimCut::Disable) {
  return structural(RollEdit{id, to, cut});
}
// Here x is the source time of an existing through edit and `by` is a distance, unlike the trim
// and roll helpers, which take the target time itself.
Command boundary(Rational x, Rational by, Direction dir) {
  return structural(TrimBoundary{x, by, dir});
}

// Each limit is the farther of two reaches: over the adjoining struck run in the list, and over
// removed material in the source. In kGap, A ends at 4 and the next material starts at 6, so A may
// grow to 6 and B may start as early as 4.
TEST(TrimLimits, ReachOverStruckAndRemovedMaterialButNotOtherMaterial) {
  struct Case {
    std::string name;
    std::vector<ClipRecord> clips;
    // A position in the list, not a clip id.
    std::size_t index;
    Rational lower;
    Rational upper;
  };
  // The last two rows separate the two reaches. Clip 2 at [6, 10) could go back only to 5 over
  // removed material, because clip 4 ends there, but the struck run before it in the list starts
  // at 0, so the limit is 0. The mirrored row gives 10 rather than 5. In the row out of source
  // order, clip 1 follows clip 2 in the list yet still sets its lower limit of 4.
  const Case cases[] = {
      {"A before removed material", kGap, 0, q(0), q(6)},
      {"B after removed material", kGap, 1, q(4), q(10)},
      {"A before struck material", kStruck, 0, q(0), q(6)},
      {"B after struck material", kStruck, 2, q(4), q(10)},
      {"out of source order, by source neighbours",
       {clip(2, q(6), q(10)), clip(1, q(0), q(4))},
       0,
       q(4),
       q(10)},
      {"a struck run before it in the list reaches past other material",
       {clip(3, q(0), q(4), struck), clip(2, q(6), q(10)), clip(4, q(4), q(5))},
       1,
       q(0),
       q(10)},
      {"a struck run after it in the list reaches past other material",
       {clip(1, q(0), q(4)), clip(3, q(6), q(10), struck), clip(4, q(5), q(6))},
       0,
       q(0),
       q(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lower_trim_limit(c.clips, c.index), c.lower);
    EXPECT_EQ(upper_trim_limit(c.clips, c.index, q(10)), c.upper);
  }
}

// Each row leaves the step count at its default of 1, so a trim that grows, absorbs and joins must
// still be undone as a single restore step.
TEST(TrimClip, ShortensAndExtendsOneEdge) {
  // Applied to both the input and the expected clip, so the comparison fails if a trim drops or
  // alters the tail transition.
  auto tailed = tail(q(1, 2));
  // In kStruck, moving the end of clip 1 to 6 swallows clip 3 and meets clip 2 at 6, so they join
  // as [0, 10) under id 1. If the absorbed clip carried a through edit, the mark moves to the new
  // start and keeps the two apart. For the birth transition, clip 1 ended at 3 in a through edit;
  // with clip 2 gone it is followed by material from 8, a real cut between a new pair of clips.
  const std::vector<Scenario> table = {
      {"the end grows over removed material",
       kGap,
       trim_out(1, q(5)),
       {clip(1, q(0), q(5)), clip(2, q(6), q(10))}},
      {"the start grows over removed material",
       kGap,
       trim_in(2, q(5)),
       {clip(1, q(0), q(4)), clip(2, q(5), q(10))}},
      {"the end absorbs the struck clip and joins the clip it now continues",
       kStruck,
       trim_out(1, q(6)),
       {clip(1, q(0), q(10))}},
      {"the start absorbs the struck clip in the same way",
       kStruck,
       trim_in(2, q(4)),
       {clip(1, q(0), q(10))}},
      {"an absorbed clip's through edit passes to the new start",
       {clip(1, q(0), q(4)), clip(3, q(4), q(6), struck_through), clip(2, q(6), q(10))},
       trim_in(2, q(4)),
       {clip(1, q(0), q(4)), clip(2, q(4), q(10), through)}},
      {"a struck clip reaching into the swept start is cut back",
       {clip(1, q(0), q(4), struck), clip(2, q(4), q(10))},
       trim_in(2, q(2)),
       {clip(1, q(0), q(2), struck), clip(2, q(2), q(10))}},
      {"a struck clip reaching into the swept end is cut back",
       {clip(1, q(0), q(6)), clip(2, q(6), q(10), struck_through)},
       trim_out(1, q(8)),
       {clip(1, q(0), q(8)), clip(2, q(8), q(10), struck)}},
      {"a struck head gets a new id and the clip keeps its own",
       {clip(1, q(0), q(4))},
       trim_in(1, q(2)),
       {clip(100, q(0), q(2), struck), clip(1, q(2), q(4))}},
      {"a removed head",
       {clip(1, q(0), q(4))},
       trim_in(1, q(2), TrimCut::Remove),
       {clip(1, q(2), q(4))}},
      {"a start trimmed to the end strikes the whole clip",
       {clip(1, q(0), q(4))},
       trim_in(1, q(4)),
       {clip(1, q(0), q(4), struck)}},
      {"an end trimmed to the start removes the whole clip",
       kGap,
       trim_out(1, q(0), TrimCut::Remove),
       {clip(2, q(6), q(10))}},
      {"a shortened end keeps the tail transition",
       {clip(1, q(0), q(10), tailed)},
       trim_out(1, q(8)),
       {clip(1, q(0), q(8), tailed), clip(100, q(8), q(10), struck)}},
      {"an extended end carries the tail transition",
       {clip(1, q(0), q(4), tailed), clip(2, q(6), q(10))},
       trim_out(1, q(5)),
       {clip(1, q(0), q(5), tailed), clip(2, q(6), q(10))}},
      {"a trim that makes a new real cut gives it the birth transition",
       {clip(1, q(0), q(3)), clip(2, q(3), q(6), through), clip(3, q(8), q(10))},
       trim_in(2, q(6), TrimCut::Remove),
       {clip(1, q(0), q(3), [](ClipRecord& c) { c.tail_transition = kBirth; }),
        clip(3, q(8), q(10))}},
      {"no birth transition where the clip already ended in a real cut",
       {clip(1, q(0), q(2)), clip(2, q(3), q(5)), clip(3, q(6), q(8))},
       trim_in(2, q(5), TrimCut::Remove),
       {clip(1, q(0), q(2)), clip(3, q(6), q(8))}},
      {"the same edit point turned into a real cut gets none",
       kBladed,
       trim_out(100, q(4), TrimCut::Remove),
       {clip(100, q(0), q(4)), clip(1, q(5), q(10))}},
  };
  run_scenarios(kTen, table);
}

TEST(TrimClip, RefusesInItsOrder) {
  // The time 1/11 is off the tick grid. Passing it along with an unknown or struck clip shows that
  // those two checks come before the grid check. The limits come after: in kStruck clip 1 may
  // reach 6, where clip 2 starts, so 8 is refused.
  const std::vector<Refusal> table = {
      {"unknown clip", kGap, trim_in(99, q(1, 11)), edit_error(K::UnknownClip, int64_t{99})},
      {"struck clip before its time is looked at", kStruck, trim_out(3, q(1, 11)),
       edit_error(K::ClipDisabled, int64_t{3})},
      {"off the grid", kGap, trim_in(2, q(1, 11)), edit_error(K::NotOnTickGrid, q(1, 11))},
      {"the start to itself", kGap, trim_in(2, q(6)), edit_error(K::IllegalBoundaryMove)},
      {"the end to itself", kGap, trim_out(1, q(4)), edit_error(K::IllegalBoundaryMove)},
      {"the start past the end", kGap, trim_in(2, q(11)), edit_error(K::IllegalBoundaryMove)},
      {"the end before the start",
       {clip(1, q(2), q(4))},
       trim_out(1, q(1)),
       edit_error(K::IllegalBoundaryMove)},
      {"the start over other material", kGap, trim_in(2, q(3)), edit_error(K::IllegalBoundaryMove)},
      {"the end over other material", kGap, trim_out(1, q(7)), edit_error(K::IllegalBoundaryMove)},
      {"the end past the struck clip", kStruck, trim_out(1, q(8)),
       edit_error(K::IllegalBoundaryMove)},
      {"the end past the source",
       {clip(1, q(0), q(8))},
       trim_out(1, q(11)),
       edit_error(K::IllegalBoundaryMove)},
  };
  run_refusals(kTen, table);
}

// A roll shifts the next playing clip's start by as much as the first clip's end moves. In kGap,
// rolling 4 to 5 moves B's start from 6 to 7, so the lengths go from 4 + 4 to 5 + 3.
TEST(RollEdit, MovesTheEditPointAndKeepsTheProgrammeLength) {
  // Moving a through edit takes one restore step; separate clips take two, one for each edge. In
  // the last row B first loses [6, 7) as a struck piece, then A grows to 5 and cuts clip 3 back to
  // [5, 6). The two struck pieces touch and join as clip 3 at [5, 7).
  const std::vector<Scenario> table = {
      {"a through edit later",
       kBladed,
       roll(100, q(7)),
       {clip(100, q(0), q(7)), clip(1, q(7), q(10), through)}},
      {"a through edit earlier",
       kBladed,
       roll(100, q(1)),
       {clip(100, q(0), q(1)), clip(1, q(1), q(10), through)}},
      {"separate clips later: B is cut first, then A grows",
       kGap,
       roll(1, q(5)),
       {clip(1, q(0), q(5)), clip(100, q(6), q(7), struck), clip(2, q(7), q(10))},
       2},
      {"separate clips later with the cut material removed",
       kGap,
       roll(1, q(5), TrimCut::Remove),
       {clip(1, q(0), q(5)), clip(2, q(7), q(10))},
       2},
      {"separate clips earlier: A is cut first, then B grows",
       kGap,
       roll(1, q(3), TrimCut::Remove),
       {clip(1, q(0), q(3)), clip(2, q(5), q(10))},
       2},
      {"over the struck clip between them",
       kStruck,
       roll(1, q(5)),
       {clip(1, q(0), q(5)), clip(3, q(5), q(7), struck), clip(2, q(7), q(10))},
       2},
  };
  run_scenarios(kTen, table);
  // Whether the cut piece stays struck or is removed, the output must last 8, which also shows
  // that struck material adds nothing to the duration.
  for (const auto& cut : {TrimCut::Disable, TrimCut::Remove}) {
    auto applied = apply(kTen, shadow_of(kGap), roll(1, q(5), cut));
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(timeline_output_duration(applied->shadow.timeline), q(8));
  }
}

TEST(RollEdit, RefusesInItsOrder) {
  // Two rows turn on B's new start. With A ending at 4 and B starting at 1/2, a roll to 3 would
  // put B at -1/2, an illegal move. With kHuge, B would start at 6 + (kHuge - 4), which is kHuge +
  // 2, so the error is Overflow.
  const std::vector<Refusal> table = {
      {"unknown clip", kGap, roll(99, q(1, 11)), edit_error(K::UnknownClip, int64_t{99})},
      {"struck clip", kStruck, roll(3, q(1, 11)), edit_error(K::ClipDisabled, int64_t{3})},
      {"off the grid", kGap, roll(1, q(1, 11)), edit_error(K::NotOnTickGrid, q(1, 11))},
      {"no playing clip after it, struck ones following",
       {clip(1, q(0), q(4)), clip(2, q(4), q(10), struck)},
       roll(1, q(3)),
       edit_error(K::NoRollPoint, int64_t{1})},
      {"to A's start", kBladed, roll(100, q(0)), edit_error(K::IllegalBoundaryMove)},
      {"to A's end", kBladed, roll(100, q(5)), edit_error(K::IllegalBoundaryMove)},
      {"B would be empty", kBladed, roll(100, q(10)), edit_error(K::IllegalBoundaryMove)},
      {"B would start before zero",
       {clip(1, q(2), q(4)), clip(2, q(1, 2), q(1))},
       roll(1, q(3)),
       edit_error(K::IllegalBoundaryMove)},
      {"B's new start does not fit", kGap, roll(1, kHuge),
       edit_error(RationalError{RationalErrorKind::Overflow})},
      {"another clip in the way",
       {clip(1, q(0), q(4)), clip(2, q(6), q(10)), clip(3, q(4), q(5))},
       roll(1, q(5)),
       edit_error(K::IllegalBoundaryMove)},
  };
  run_refusals(kTen, table);
}

TEST(BoundaryMoves, ShiftTheThroughEdit) {
  // The edge at 5 is both a through edit and the border between struck and playing material, so
  // moving the whole boundary would change what plays.
  const std::vector<ClipRecord> struck_then_kept = {clip(1, q(0), q(5), struck),
                                                    clip(2, q(5), q(10), through)};
  // Moving that mark from 5 to 6 leaves the strike ending at 5 and splits clip 2: [5, 6) becomes
  // new clip 100 without a mark, and clip 2 starts at 6 with it, in two steps. A move by zero is
  // accepted and still records one step, whereas a trim of an edge to itself is refused.
  const std::vector<Scenario> table = {
      {"later",
       kBladed,
       boundary(q(5), q(1), Direction::Later),
       {clip(100, q(0), q(6)), clip(1, q(6), q(10), through)}},
      {"earlier, as a cut-point nudge",
       kBladed,
       structural(NudgeCutPoint{q(5), q(2), Direction::Earlier}),
       {clip(100, q(0), q(3)), clip(1, q(3), q(10), through)}},
      {"by zero changes nothing", kBladed, boundary(q(5), q(0), Direction::Later), kBladed},
      {"between struck and kept only the mark moves",
       struck_then_kept,
       boundary(q(5), q(1), Direction::Later),
       {clip(1, q(0), q(5), struck), clip(100, q(5), q(6)), clip(2, q(6), q(10), through)},
       2},
      {"between struck and kept by zero changes nothing", struck_then_kept,
       boundary(q(5), q(0), Direction::Earlier), struck_then_kept},
  };
  run_scenarios(kTen, table);
}

TEST(BoundaryMoves, RefuseInTheirOrder) {
  const Rational off_grid = q(1, 11);
  // The first row asks for 5 - 6 on clips with no cut at 5, so the illegal move must be reported
  // before the missing cut. Moves by 5 in kBladed land on 10 or 0 and would leave one piece empty.
  // An off-grid distance is reported as the resulting time, 5 + 1/11 = 56/11, but one with a zero
  // denominator is reported as given.
  const std::vector<Refusal> table = {
      {"earlier past zero before any clip is looked at", kGap,
       boundary(q(5), q(6), Direction::Earlier), edit_error(K::IllegalBoundaryMove)},
      {"a result that does not fit", kBladed, boundary(q(5), kHuge, Direction::Later),
       edit_error(RationalError{RationalErrorKind::Overflow})},
      {"a clip boundary that is no through edit", kStruck, boundary(q(4), q(1), Direction::Later),
       edit_error(K::NoCutAt, q(4))},
      {"a through edit on the first clip",
       {clip(1, q(0), q(10), through)},
       boundary(q(0), q(1), Direction::Later),
       edit_error(K::NoCutAt, q(0))},
      {"past the end of the second piece", kBladed, boundary(q(5), q(5), Direction::Later),
       edit_error(K::IllegalBoundaryMove)},
      {"past the start of the first piece", kBladed, boundary(q(5), q(5), Direction::Earlier),
       edit_error(K::IllegalBoundaryMove)},
      {"a new time off the grid", kBladed, boundary(q(5), off_grid, Direction::Later),
       edit_error(K::NotOnTickGrid, q(56, 11))},
      {"a distance with a zero denominator", kBladed,
       boundary(q(5), Rational{1, 0}, Direction::Later),
       edit_error(K::NotOnTickGrid, Rational{1, 0})},
  };
  run_refusals(kTen, table);
}

// ---- Random sequences of edge commands ------------------------------------------

// Edge commands aimed near the edges and cuts of a timeline that blades, strikes,
// removals and moves keep busy.
class EdgeCommandMaker {
 public:
  // A fixed seed repeats the same draws with the same standard library. The distribution's results
  // may differ between libraries, so a failing seed and step may not carry over.
  explicit EdgeCommandMaker(uint32_t seed) : rng_(seed) {}

  Command make(const Shadow& shadow) {
    const auto& clips = shadow.timeline.clips;
    // The empty check must come first, since index needs at least one element. An empty timeline
    // falls back to id 999, and such commands may simply be refused.
    const ClipRecord* c = clips.empty() ? nullptr : &clips[index(clips.size())];
    const ClipId id = c ? c->id : 999;
    // Mostly strikes, so that the material is not worn away over a sequence.
    const auto cut = pick(4) == 0 ? TrimCut::Remove : TrimCut::Disable;
    // The number of case labels sets the weight: two labels make a command twice as likely as one.
    // The default takes the single remaining value, 17.
    switch (pick(18)) {
      case 0:
      case 1:
      case 2:
        return structural(BladeAt{time()});
      case 3: {
        const Rational start = time();
        // The length runs from 1/4 to 2, so the range is never empty, but its end can reach 32 and
        // pass the source end at 30.
        return structural(ToggleStrike{range(start, *rational_add(start, q(pick(8) + 1, 4)))});
      }
      case 4:
        return structural(DeleteClips{{id}, cut});
      case 5:
        return structural(MoveClips{id, id, std::nullopt});
      case 6:
      case 7:
        return structural(TrimClipIn{id, near(c), cut});
      case 8:
      case 9:
        return structural(TrimClipOut{id, near(c), cut});
      case 10:
      case 11:
        return structural(RollEdit{id, near(c), cut});
      case 12:
        // Braces evaluate their elements from left to right, which fixes the order of the random
        // draws. Function-call parentheses would leave that order to the compiler.
        return structural(TrimBoundary{cut_point(clips), by(), direction()});
      case 13:
        return structural(NudgeCutPoint{cut_point(clips), by(), direction()});
      case 14:
        return Command{TransitionCommand{SetTransition{seam(), TransitionFacet::Audio, fade()}}};
      case 15:
        return Command{TransitionCommand{RemoveTransition{seam(), TransitionFacet::Audio}}};
      case 16:
        return Command{TransitionCommand{SetTailTransition{id, TransitionFacet::Audio, fade()}}};
      default:
        return Command{FramingCommand{SetClipZoom{id, zoom()}}};
    }
  }

 private:
  // Draws from 0 to n - 1, so n must be at least 1.
  int64_t pick(int64_t n) { return std::uniform_int_distribution<int64_t>(0, n - 1)(rng_); }
  std::size_t index(std::size_t n) {
    return static_cast<std::size_t>(pick(static_cast<int64_t>(n)));
  }
  Rational time() { return q(pick(4 * 30 + 1), 4); }  // quarters over [0, 30]
  Rational by() { return q(pick(9), 4); }
  Direction direction() { return pick(2) == 0 ? Direction::Earlier : Direction::Later; }
  // The length runs from 0 to 11/4, so empty ranges are tried too.
  TimeRange seam() {
    const Rational start = time();
    return range(start, *rational_add(start, q(pick(12), 4)));
  }
  TransitionSpec fade() { return {TransitionKind::Crossfade, q(pick(4), 100)}; }
  std::optional<ClipZoom> zoom() {
    if (pick(3) == 0) return std::nullopt;
    return ClipZoom{static_cast<uint8_t>(kZoomPercentMin + pick(2) * 5), {q(pick(3), 2), q(1, 2)}};
  }

  // Up to a second and a half either side of one of the clip's edges.
  Rational near(const ClipRecord* c) {
    if (c == nullptr) return time();
    const Rational& edge = pick(2) == 0 ? c->source_in : c->source_out;
    // The shift may be 0, which aims exactly at an edge and so also tries trims of an edge to
    // itself.
    const Rational shift = q(pick(7), 4);
    return *(pick(2) == 0 ? rational_add(edge, shift) : rational_saturating_sub(edge, shift));
  }

  Rational cut_point(const std::vector<ClipRecord>& clips) {
    std::vector<Rational> points;
    for (const ClipRecord& c : clips) {
      if (c.through_edit) points.push_back(c.source_in);
    }
    // Testing for empty first keeps index from being called with 0. One draw in five ignores the
    // known cuts, so moves at times without a through edit are tried as well.
    if (points.empty() || pick(5) == 0) return time();
    return points[index(points.size())];
  }

  std::mt19937 rng_;
};

// Commands that move material between clips without changing what plays for how long.
bool keeps_programme_length(const Command& command) {
  // Transition and framing commands are not structural and must leave the length alone. A false
  // result only means that the length is not checked, not that it must change.
  if (!std::holds_alternative<StructuralCommand>(command.value)) return true;
  const auto& s = std::get<StructuralCommand>(command.value);
  return std::holds_alternative<RollEdit>(s) || std::holds_alternative<TrimBoundary>(s) ||
         std::holds_alternative<NudgeCutPoint>(s);
}

// Runs 50 seeds of 80 commands each. The checks use ASSERT because a broken timeline would be the
// input of each later step and bury the first failure.
TEST(EdgeCommandsProperty, KeepTheInvariantsAndUndoExactly) {
  const SourceTranscript source = source_of(q(30));
  // The keys are views, so the names returned by command_variant_name must outlive the command
  // they came from.
  std::map<std::string_view, int> applied_by_kind;
  for (uint32_t seed = 1; seed <= 50; ++seed) {
    EdgeCommandMaker maker(seed);
    Shadow shadow = *initial_timeline(source.duration);
    for (int step = 0; step < 80; ++step) {
      const Command command = maker.make(shadow);
      auto applied = apply(source, shadow, command);
      // Refusals are expected here, since many commands are aimed at random. The timeline stays as
      // it was and the sequence goes on.
      if (!applied) continue;
      ++applied_by_kind[command_variant_name(command)];
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " " +
                   std::string(command_variant_name(command)));
      const auto valid = validate_timeline(applied->shadow.timeline);
      ASSERT_TRUE(valid.has_value()) << timeline_error_text(valid.error());
      ASSERT_EQ(undone(applied->shadow.timeline.clips, applied->steps), shadow.timeline.clips);
      // Ids handed out must not fall below the counter as it stood before the command, so an id
      // from an earlier step is not reused.
      for (ClipId id : applied->ids) ASSERT_GE(id, shadow.next_clip_id);
      if (keeps_programme_length(command)) {
        ASSERT_EQ(timeline_output_duration(applied->shadow.timeline),
                  timeline_output_duration(shadow.timeline));
      }
      // Must come after the checks, which compare the new state with the old one still held in
      // shadow.
      shadow = std::move(applied->shadow);
    }
  }
  for (std::string_view kind : {"TrimClipIn", "TrimClipOut", "RollEdit", "TrimBoundary",
                                "NudgeCutPoint", "SetTransition", "SetClipZoom"}) {
    // Guards against a run that passes because nearly everything was refused. A kind that was
    // never applied reads as 0 from the map and fails here.
    EXPECT_GT(applied_by_kind[kind], 50) << kind;
  }
}

TEST(RemoveAbsorbedClips, RemovesClipsInsideTheClosedSweep) {
  // Hand-made for this function; clips 1 and 4 overlap. For the sweep from 2 to 6, clip 1 starts
  // too early and clip 3 ends too late, so both stay. Clip 4 lies inside but is the one to keep.
  // Clip 2 ends exactly on 6, which counts as inside, so it goes.
  const std::vector<ClipRecord> start = {clip(1, q(0), q(4)), clip(2, q(4), q(6), through),
                                         clip(3, q(4), q(7)), clip(4, q(2), q(4))};
  std::vector<ClipRecord> clips = start;
  bool through_edit = false;
  remove_absorbed_clips(clips, 4, range(q(2), q(6)), q(4), through_edit);
  EXPECT_EQ(clips, (std::vector<ClipRecord>{start[0], start[2], start[3]}));
  // The flag began as false, so its value comes from removed clip 2, which starts at the point 4
  // with a through edit.
  EXPECT_TRUE(through_edit);

  clips = start;
  through_edit = true;
  // Clip 2 is removed again but starts at 4, not at the point 5, so the caller's true must
  // survive.
  remove_absorbed_clips(clips, 4, range(q(4), q(6)), q(5), through_edit);
  EXPECT_EQ(clips.size(), 3u);
  EXPECT_TRUE(through_edit);  // no removed clip starts at the point
}

}  // namespace
}  // namespace vc
