/*
 * Runs choose_restore_form over combinations of the two stored texts and compares the form, clip
 * ids, warnings or refusal detail with what each case expects. The cases share one transcript of
 * 10 s and a few JSON constants, and the table in the first test pairs them so that the order of
 * the forms shows. A second test looks closer at a converted timeline: its counters, its
 * corrections and the transition it drops.
 */
#include "core/project/restore_form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/project/timeline_document.h"

namespace vc {
namespace {

// A valid timeline over a 10 s source: one clip [0, 5).
constexpr std::string_view kShadow =
    R"({"timeline":{"clips":[{"id":1,"source":0,"source_in":[0,1],"source_out":[5,1],)"
    R"("struck":false,"through_edit":false}]},"next_clip_id":2})";
// The same clip running past the end of the source.
constexpr std::string_view kLongShadow =
    R"({"timeline":{"clips":[{"id":1,"source":0,"source_in":[0,1],"source_out":[50,1],)"
    R"("struck":false,"through_edit":false}]},"next_clip_id":2})";

// A zoom anchor with a zero denominator, which the edit model's check passes.
constexpr std::string_view kBadZoomShadow =
    R"({"timeline":{"clips":[{"id":1,"source":0,"source_in":[0,1],"source_out":[5,1],)"
    R"("struck":false,"through_edit":false,"zoom":{"percent":10,"anchor":[[1,0],[1,2]]}}]},)"
    R"("next_clip_id":2})";

// Wraps a shadow's text in an edit state that has one correction. The text is pasted in unread, so
// a shadow that will fail the check can be wrapped too.
std::string with_timeline(std::string_view shadow) {
  return R"({"corrections":{"1":"a"},"timeline":)" + std::string(shadow) + "}";
}

// Reads both as an edit state without a timeline and as cut sets that are all empty, which is why
// it ends as EmptyCutSets when no separate timeline is stored.
constexpr std::string_view kNoTimeline = R"({"corrections":{"1":"a"}})";
// Struck from 1 s to 2 s and cut at 1/2 s. Over a 10 s source the boundaries 1/2, 1 and 2 make
// four clips. With the strike's pieces numbered 1, 2 and 3, the cut splits the first and its left
// part takes id 4, so the ids read 4, 1, 2, 3 in order.
constexpr std::string_view kCutSets =
    R"({"corrections":{"1":"a"},"struck":{"spans":[[[1,1],[2,1]]]},"cuts":[[1,2]]})";

// What a case gives: a form, the clip ids of its timeline and a warning, or
// the detail of the refusal.
struct Outcome {
  // No value means that a refusal is expected; then detail is compared and the other members are
  // not looked at.
  std::optional<RestoredForm> form;
  std::vector<ClipId> clip_ids;
  std::string warning;
  std::string detail;
};

Outcome restored(RestoredForm form, std::vector<ClipId> clip_ids = {}, std::string warning = {}) {
  return {form, std::move(clip_ids), std::move(warning), {}};
}

Outcome refused(std::string detail) {
  return {std::nullopt, {}, {}, std::move(detail)};
}

struct FormCase {
  std::string_view name;
  // No value stands for a missing row, which is not the same as a row with an empty text.
  std::optional<std::string> snapshot;
  std::optional<std::string> separate;
  Outcome outcome;
};

SourceTranscript ten_seconds() {
  SourceTranscript transcript;
  // The length is what the cases depend on: the clip of kShadow ends at 5 s and fits, the one of
  // kLongShadow ends at 50 s and does not.
  transcript.duration = Rational{10, 1};
  return transcript;
}

// The edit model's own words for a shadow it refuses.
std::string check_failure(std::string_view shadow) {
  // Both results are used without a test, so the text passed in must read as a Shadow and must
  // then fail the check.
  return check_stored_shadow(*shadow_from_json_text(shadow), Rational{10, 1}).error();
}

TEST(RestoreForm, TakesTheStoredFormsInOrder) {
  using enum RestoredForm;
  // Breaks off after 12 characters, just where a value is due, hence column 12 in the warning. The
  // snapshot cut off after "corrections": ends at column 15 in the same way.
  const std::string damaged = "{\"timeline\":";
  const std::string damaged_warning =
      "[timeline] edit_timeline_snapshot passed over: EOF while parsing a value at line 1 column "
      "12";
  // Asked of the edit model instead of spelled out, so a change in its wording does not break the
  // cases here.
  const std::string past_end = check_failure(kLongShadow);
  const std::string shadow(kShadow);
  const std::string long_shadow(kLongShadow);
  const std::string no_timeline(kNoTimeline);
  const std::string cut_sets(kCutSets);
  // clang-format off
  const FormCase cases[] = {
      {"nothing stored", {}, {}, restored(Empty)},
      {"only a separate timeline", {}, shadow, restored(SeparateTimeline, {1})},
      {"a damaged separate timeline alone", {}, damaged, restored(Empty, {}, damaged_warning)},
      {"a separate timeline that fails the check", {}, long_shadow,
       restored(Empty, {}, "[timeline] edit_timeline_snapshot passed over: " + past_end)},
      {"the current form wins", with_timeline(kShadow), long_shadow, restored(Current, {1})},
      {"a current timeline that fails stops, whatever else is stored", with_timeline(kLongShadow), shadow,
       refused("edit_state_snapshot timeline: " + past_end)},
      {"a zoom anchor that is no time stops", with_timeline(kBadZoomShadow), shadow,
       refused("edit_state_snapshot timeline: clip ClipId(1) stores an unreduced rational")},
      {"an unreadable snapshot stops", "{\"corrections\":", shadow,
       refused("edit_state_snapshot: EOF while parsing a value at line 1 column 15")},
      {"a snapshot without corrections stops", R"({"chapters":{}})", {},
       refused("edit_state_snapshot: missing field `corrections` at line 1 column 15")},
      {"no timeline in the snapshot: the separate one", no_timeline, shadow, restored(SeparateTimeline, {1})},
      {"no timeline anywhere and no cuts", no_timeline, {}, restored(EmptyCutSets)},
      {"a null timeline and no cuts", R"({"corrections":{},"timeline":null})", {}, restored(EmptyCutSets)},
      {"older cut sets are converted", cut_sets, {}, restored(CutSets, {4, 1, 2, 3})},
      {"older cut sets after a damaged separate timeline", cut_sets, damaged,
       restored(CutSets, {4, 1, 2, 3}, damaged_warning)},
      {"cut sets that do not read stop", R"({"corrections":{},"cuts":{}})", {},
       refused("edit_state_snapshot cut sets: invalid type: map, expected a sequence at line 1 column 25")},
      {"a refused conversion stops", R"({"corrections":{},"cuts":[[1,0]]})", {},
       refused("edit_state_snapshot cut sets: denominator must be positive, got 0")},
  };
  // clang-format on
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoredEditTexts texts;
    // The texts are views into the case's own strings, which outlive the call below.
    if (c.snapshot) texts.edit_state_snapshot = *c.snapshot;
    if (c.separate) texts.edit_timeline_snapshot = *c.separate;

    auto result = choose_restore_form(texts, ten_seconds());
    if (!c.outcome.form) {
      // An ASSERT leaves the whole test, so a failure here also skips the cases after this one. It
      // has to come first because error() may be read only when there is no value.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().detail, c.outcome.detail);
      continue;
    }
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_EQ(result->form, *c.outcome.form);
    std::vector<ClipId> ids;
    if (result->state.timeline) {
      for (const ClipRecord& clip : result->state.timeline->timeline.clips) ids.push_back(clip.id);
    }
    EXPECT_EQ(ids, c.outcome.clip_ids);
    // Tells a missing timeline from one without clips; both leave ids empty, so the comparison
    // above cannot.
    EXPECT_EQ(result->state.timeline.has_value(), !c.outcome.clip_ids.empty());
    const std::vector<std::string> warnings =
        c.outcome.warning.empty() ? std::vector<std::string>{} : std::vector{c.outcome.warning};
    // Compares the whole list, so an extra warning fails a case just as a missing one does.
    EXPECT_EQ(result->warnings, warnings);
  }
}

// The conversion numbers its clips from 1 and splits at the cut, the left
// piece taking the next id; the counters go one past the ids in use. A legacy
// transition away from every seam is dropped and counted.
TEST(RestoreForm, AConvertedTimelineGetsCountersOnePastItsIds) {
  // The transition is anchored from 7 s to 8 s, while the seams of this edit lie at 1/2, 1 and 2
  // s, so none of them can take it.
  const std::string older =
      R"({"corrections":{"1":"a"},"struck":{"spans":[[[1,1],[2,1]]]},"cuts":[[1,2]],)"
      R"("transitions":[{"anchor":[[7,1],[8,1]],"audio":{"kind":"crossfade","duration":[1,100]}}]})";
  auto restored = choose_restore_form({older, std::nullopt}, ten_seconds());
  ASSERT_TRUE(restored) << restored.error().detail;
  ASSERT_TRUE(restored->state.timeline);
  const Shadow& shadow = *restored->state.timeline;
  // Clip ids 1 to 4 are in use, so the next is 5. There are no connected clips, so their counter
  // stays at 1.
  EXPECT_EQ(shadow.next_clip_id, 5);
  EXPECT_EQ(shadow.next_connected_id, 1);
  EXPECT_EQ(restored->transitions_dropped, 1u);
  EXPECT_EQ(restored->state.corrections, (std::map<WordId, std::string>{{1, "a"}}));
  // choose_restore_form does not check a converted timeline itself, so this shows that the
  // conversion gives one that would pass when stored and read again.
  EXPECT_TRUE(check_stored_shadow(shadow, Rational{10, 1}));
}

}  // namespace
}  // namespace vc
