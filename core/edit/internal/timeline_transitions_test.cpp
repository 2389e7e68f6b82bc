/*
 * Checks what transition and zoom commands do to a clip list, and which error a refused one
 * reports. The tests are tables: a row pairs starting clips and a command with the clips or the
 * error expected, and run_scenarios or run_refusals works through the table against one shared
 * source. Commands go in as whole Command values, not as direct calls to the two apply functions.
 * The tests share only constants, so their order does not matter.
 */
#include "core/edit/internal/timeline_transitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edit/internal/timeline_trim_testing.h"

namespace vc {
namespace {

using namespace vc::testing;
using K = EditErrorKind;
using F = TransitionFacet;

// Length 20, exactly where the last clip of kThree ends.
const SourceTranscript kTwenty = source_of(q(20));

// The duration goes in unchecked, so a malformed one such as 1/0 can reach the command.
TransitionSpec fade(Rational d) {
  return {TransitionKind::Crossfade, d};
}

// Captures by copy, since the returned lambda outlives the parameters. Both facets are replaced at
// once, unlike the commands, which touch one and keep the other.
auto tail_of(std::optional<TransitionSpec> video, std::optional<TransitionSpec> audio) {
  return [=](ClipRecord& c) { c.tail_transition = Transition{video, audio}; };
}
auto zoomed(ClipZoom zoom) {
  return [=](ClipRecord& c) { c.zoom = zoom; };
}

// Wraps seam commands as well as tail commands; both are alternatives of TransitionCommand.
Command tail_cmd(TransitionCommand command) {
  return Command{std::move(command)};
}
// An empty zoom is the clearing command: the old zoom is reset first, and a new one is stored only
// if given.
Command zoom_cmd(ClipId id, std::optional<ClipZoom> zoom) {
  return Command{FramingCommand{SetClipZoom{id, zoom}}};
}

// Gaps [4, 6] after clip 1 and [10, 12] after clip 2.
const std::vector<ClipRecord> kThree = {clip(1, q(0), q(4)), clip(2, q(6), q(10)),
                                        clip(3, q(12), q(20))};

// The restore step is taken before the facet is replaced, so a removal that finds nothing still
// records one. Only the signs of a duration are checked, not its size: 0 is stored as it is, and
// so is 10, the whole length of the clip.
TEST(TailTransitions, ReplaceOneFacetAndKeepTheOther) {
  // Also the expected result of the removals: a tail left with neither facet is reset to none, so
  // the clip equals one that never had a tail.
  const std::vector<ClipRecord> one = {clip(1, q(0), q(10))};
  const std::vector<Scenario> table = {
      {"an audio crossfade on a clip without a tail",
       one,
       tail_cmd(SetTailTransition{1, F::Audio, fade(q(1, 2))}),
       {clip(1, q(0), q(10), audio_tail(q(1, 2)))}},
      {"removing the only facet leaves no tail at all",
       {clip(1, q(0), q(10), audio_tail(q(1, 2)))},
       tail_cmd(RemoveTailTransition{1, F::Audio}),
       one},
      {"a stored video facet can be cleared, the audio one stays",
       {clip(1, q(0), q(10), tail_of(fade(q(1)), fade(q(1, 2))))},
       tail_cmd(RemoveTailTransition{1, F::Video}),
       {clip(1, q(0), q(10), audio_tail(q(1, 2)))}},
      {"removing a facet that is none still takes a restore step", one,
       tail_cmd(RemoveTailTransition{1, F::Audio}), one},
      {"the duration is stored reduced",
       one,
       tail_cmd(SetTailTransition{1, F::Audio, fade(q(2, 4))}),
       {clip(1, q(0), q(10), audio_tail(q(1, 2)))}},
      {"a zero duration",
       one,
       tail_cmd(SetTailTransition{1, F::Audio, fade(q(0))}),
       {clip(1, q(0), q(10), audio_tail(q(0)))}},
      {"a long duration",
       one,
       tail_cmd(SetTailTransition{1, F::Audio, fade(q(10))}),
       {clip(1, q(0), q(10), audio_tail(q(10)))}},
      {"a struck clip is accepted",
       {clip(1, q(0), q(4)), clip(2, q(4), q(10), struck)},
       tail_cmd(SetTailTransition{2, F::Audio, fade(q(1, 2))}),
       {clip(1, q(0), q(4)), clip(2, q(4), q(10),
                                  [](ClipRecord& c) {
                                    // The clip stays struck; gaining a tail does not bring it back
                                    // into play.
                                    c.struck = true;
                                    c.tail_transition = Transition{std::nullopt, fade(q(1, 2))};
                                  })}},
  };
  run_scenarios(kTwenty, table);
}

// A seam command names a time range, not a clip, and the fade is stored on the clip before the
// matching gap.
TEST(SeamTransitions, LandOnTheOutgoingClipOfTheBestSeam) {
  std::vector<ClipRecord> a_faded = kThree;
  audio_tail(q(1, 2))(a_faded[0]);
  std::vector<ClipRecord> b_faded = kThree;
  audio_tail(q(1, 2))(b_faded[1]);
  std::vector<ClipRecord> a_video = kThree;
  // The rows need this tail to hold a video facet alone: adding audio of 1/2 must give a_both, and
  // clearing video must give plain kThree.
  tail(q(1))(a_video[0]);
  std::vector<ClipRecord> a_both = kThree;
  tail_of(fade(q(1)), fade(q(1, 2)))(a_both[0]);
  const std::vector<ClipRecord> a_and_c = {kThree[0], kThree[2]};
  std::vector<ClipRecord> a_faded_and_c = a_and_c;
  audio_tail(q(1, 2))(a_faded_and_c[0]);
  // Remove drops clip 2 from the list instead of striking it, which leaves clips 1 and 3 with a
  // single gap [4, 12]. Clip 1 keeps its id, so a tail command beside the delete still finds it,
  // while a seam command is expected to leave no fade.
  const Command delete_b = structural(DeleteClips{{2}, TrimCut::Remove});

  // The range [5, 13] covers 1 of gap [4, 6] but 2 of gap [10, 12], so the fade lands on clip 2.
  // The range [2, 3] lies inside clip 1 and meets neither gap. A number at the end of a row is the
  // expected count of restore steps.
  const std::vector<Scenario> table = {
      {"the gap itself", kThree,
       tail_cmd(SetTransition{range(q(4), q(6)), F::Audio, fade(q(1, 2))}), a_faded},
      {"the greater overlap", kThree,
       tail_cmd(SetTransition{range(q(5), q(13)), F::Audio, fade(q(1, 2))}), b_faded},
      {"the other facet stays", a_video,
       tail_cmd(SetTransition{range(q(4), q(6)), F::Audio, fade(q(1, 2))}), a_both},
      {"no seam matches: nothing changes and no step is taken", kThree,
       tail_cmd(SetTransition{range(q(2), q(3)), F::Audio, fade(q(1, 2))}), kThree, 0},
      {"a removal at the seam", a_faded, tail_cmd(RemoveTransition{range(q(4), q(6)), F::Audio}),
       kThree},
      {"a removal of the video facet", a_video,
       tail_cmd(RemoveTransition{range(q(4), q(6)), F::Video}), kThree},
      {"a seam transition beside a structural command is skipped", kThree,
       Compound{{delete_b, tail_cmd(SetTransition{range(q(4), q(6)), F::Audio, fade(q(1, 2))})}},
       a_and_c},
      {"a tail transition beside a structural command is applied", kThree,
       Compound{{delete_b, tail_cmd(SetTailTransition{1, F::Audio, fade(q(1, 2))})}}, a_faded_and_c,
       2},
  };
  run_scenarios(kTwenty, table);
}

// Unlike the transition commands, a zoom change ends by canonicalising the list, so it can return
// fewer clips: [0, 5] and [5, 10] become one [0, 10] under id 1 once their zooms agree, unless the
// second is marked as a through edit.
TEST(ClipZoom, SetsAndClearsWithinItsRange) {
  // Both ends of the anchor range are allowed: x = 1/1 passes because the numerator may equal the
  // denominator, and y may be 0.
  const ClipZoom edge{kZoomPercentMin, {q(1), q(0)}};
  // The stored form of the anchor given as 2/4 and 3/6; each coordinate is reduced on its own.
  const ClipZoom halves{kZoomPercentMax, {q(1, 2), q(1, 2)}};
  const std::vector<Scenario> table = {
      {"the least percent with an anchor on the frame's edge",
       {clip(1, q(0), q(10))},
       zoom_cmd(1, edge),
       {clip(1, q(0), q(10), zoomed(edge))}},
      {"the anchor is stored reduced",
       {clip(1, q(0), q(10))},
       zoom_cmd(1, ClipZoom{kZoomPercentMax, {q(2, 4), q(3, 6)}}),
       {clip(1, q(0), q(10), zoomed(halves))}},
      {"a struck clip is accepted",
       {clip(1, q(0), q(4)), clip(2, q(4), q(10), struck)},
       zoom_cmd(2, edge),
       {clip(1, q(0), q(4)), clip(2, q(4), q(10),
                                  [&](ClipRecord& c) {
                                    c.struck = true;
                                    c.zoom = edge;
                                  })}},
      {"clearing a zoom joins the neighbour it continues",
       {clip(1, q(0), q(5), zoomed(edge)), clip(2, q(5), q(10))},
       zoom_cmd(1, std::nullopt),
       {clip(1, q(0), q(10))}},
      {"an equal zoom joins as well",
       {clip(1, q(0), q(5), zoomed(edge)), clip(2, q(5), q(10))},
       zoom_cmd(2, edge),
       {clip(1, q(0), q(10), zoomed(edge))}},
      {"a through edit keeps them apart",
       {clip(1, q(0), q(5), zoomed(edge)), clip(2, q(5), q(10), through)},
       zoom_cmd(1, std::nullopt),
       {clip(1, q(0), q(5)), clip(2, q(5), q(10), through)}},
  };
  run_scenarios(kTwenty, table);
}

// Setting a transition checks the facet before it looks for the clip, so a video fade on clip 99
// reports the facet. Removing one skips that check, so the same clip and facet report the unknown
// clip.
TEST(TransitionsAndZoom, RefuseInTheirOrder) {
  const std::vector<ClipRecord> one = {clip(1, q(0), q(10))};
  const EditError video = edit_error(TransitionKind::Crossfade, F::Video);
  const EditError unknown = edit_error(K::UnknownClip, int64_t{99});
  const EditError bad_zoom = edit_error(K::InvalidZoom);
  auto zoom = [](uint8_t percent, Rational x, Rational y) { return ClipZoom{percent, {x, y}}; };
  // The bad zooms name clip 99, which does not exist, to show that the zoom is checked before the
  // clip is looked up; the last row gives a valid zoom and so gets as far as the unknown clip.
  const std::vector<Refusal> table = {
      {"a video tail, before the clip is looked for", one,
       tail_cmd(SetTailTransition{99, F::Video, fade(q(1))}), video},
      {"a video seam transition", kThree,
       tail_cmd(SetTransition{range(q(4), q(6)), F::Video, fade(q(1))}), video},
      {"an unknown clip's tail", one, tail_cmd(SetTailTransition{99, F::Audio, fade(q(1))}),
       unknown},
      {"an unknown clip's tail removed", one, tail_cmd(RemoveTailTransition{99, F::Video}),
       unknown},
      {"a duration with a zero denominator", one,
       tail_cmd(SetTailTransition{1, F::Audio, fade(Rational{1, 0})}),
       edit_error(RationalError{RationalErrorKind::NonPositiveDenominator, 0})},
      {"a percent below the range", one, zoom_cmd(99, zoom(4, q(0), q(0))), bad_zoom},
      {"a percent above the range", one, zoom_cmd(99, zoom(16, q(0), q(0))), bad_zoom},
      {"x past the frame", one, zoom_cmd(99, zoom(10, q(3, 2), q(0))), bad_zoom},
      {"y past the frame", one, zoom_cmd(99, zoom(10, q(0), q(3, 2))), bad_zoom},
      {"x with a zero denominator", one, zoom_cmd(99, zoom(10, Rational{0, 0}, q(0))), bad_zoom},
      {"a negative x", one, zoom_cmd(99, zoom(10, Rational{-1, 2}, q(0))), bad_zoom},
      {"y with a negative denominator", one, zoom_cmd(99, zoom(10, q(0), Rational{1, -2})),
       bad_zoom},
      {"a valid zoom on an unknown clip", one, zoom_cmd(99, zoom(10, q(1), q(1))), unknown},
  };
  run_refusals(kTwenty, table);
}

}  // namespace
}  // namespace vc
