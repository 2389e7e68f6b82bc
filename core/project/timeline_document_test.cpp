/*
 * Pins down the stored JSON of the timeline: the exact text written, the older and array forms
 * still accepted, the wording and position of read errors, and the later checks that refuse times
 * which read well but are unfit for arithmetic. Most cases start from clip_text, which builds one
 * clip object, and go through rewritten, text_failure or content_failure, so that reading from
 * text and from buffered content can be compared. The last test sends generated shadows through
 * both readers.
 */
#include "core/project/timeline_document.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/json_testing.h"
#include "core/project/timeline_document_testing.h"

namespace vc {
namespace {

using JsonCase = json_testing::Case;
using json_testing::content_failure;
using json_testing::text_failure;

// The same two times that clip_text spells out, 0/1 and 3/2, kept apart for the array forms below.
constexpr std::string_view kIn = R"({"num":0,"den":1})";
constexpr std::string_view kOut = R"({"num":3,"den":2})";

// Ends the fixed part without a comma, so `members` must be empty or begin with one. Member order
// matches the written order, which lets the result serve as expected output as well as input.
std::string clip_text(std::string_view members) {
  return std::string(R"({"id":1,"source":0,"source_in":{"num":0,"den":1},)") +
         R"("source_out":{"num":3,"den":2})" + std::string(members) + "}";
}

// Read from text and from buffered content, both must agree; then written.
template <class T>
std::string rewritten(std::string_view text) {
  // A failure comes back as text naming the reader at fault, so a mismatch in the calling
  // EXPECT_EQ shows the cause. The unchecked dereference of parse_content relies on the text
  // having been read successfully just before.
  auto from_text = read_json_text<T>(text);
  if (!from_text) return "text: " + from_text.error().text();
  auto from_content = read_content<T>(*parse_content(text));
  if (!from_content) return "content: " + from_content.error().text();
  if (!(*from_text == *from_content)) return "the two readings differ";
  return to_json_text(*from_text);
}

TEST(ClipRecordDocument, WritesSevenMembersWithoutTransitionOrZoom) {
  ClipRecord clip;
  clip.id = 1;
  clip.source_out = Rational{3, 2};
  // The two flags are written even though they hold their usual values; only the absent transition
  // and zoom are left out.
  EXPECT_EQ(to_json_text(clip),
            clip_text(R"(,"enabled":true,"struck":false,"through_edit":false)"));

  // A transition with neither facet is still present, so it is written as {} rather than dropped.
  clip.tail_transition = Transition{};
  clip.zoom = ClipZoom{10, {{1, 2}, {1, 2}}};
  EXPECT_EQ(
      to_json_text(clip),
      clip_text(R"(,"enabled":true,"struck":false,"through_edit":false,"tail_transition":{},)"
                R"("zoom":{"percent":10,"anchor":{"x":{"num":1,"den":2},"y":{"num":1,"den":2}}})"));
}

TEST(ClipRecordDocument, OlderRecordsMarkStruckClipsAsDisabled) {
  struct Flags {
    std::string_view members;
    bool enabled;
    bool struck;
  };
  // In the first two rows "struck" is missing or null and "enabled" is false, so the clip is read
  // as enabled and struck. In the next three "enabled" is true or missing, which gives an enabled
  // clip that is not struck.
  const Flags cases[] = {
      {R"(,"enabled":false,"through_edit":false)", true, true},
      {R"(,"enabled":false,"struck":null,"through_edit":false)", true, true},
      {R"(,"enabled":true,"through_edit":false)", true, false},
      {R"(,"through_edit":false)", true, false},
      {R"(,"struck":null,"through_edit":false)", true, false},
      // "struck" present: both taken as read; the edit model refuses the first.
      {R"(,"enabled":false,"struck":false,"through_edit":false)", false, false},
      {R"(,"enabled":false,"struck":true,"through_edit":false)", false, true},
      {R"(,"struck":true,"through_edit":false)", true, true},
  };
  for (const Flags& c : cases) {
    const std::string text = clip_text(c.members);
    SCOPED_TRACE(text);
    // Both readers are put through the same row, since each has its own entry point into the
    // older-record rule.
    for (auto clip :
         {read_json_text<ClipRecord>(text), read_content<ClipRecord>(*parse_content(text))}) {
      ASSERT_TRUE(clip) << clip.error().text();
      EXPECT_EQ(clip->enabled, c.enabled);
      EXPECT_EQ(clip->struck, c.struck);
    }
  }
  // The rule holds for each element of a timeline's clips.
  auto timeline = read_json_text<Timeline>(
      "{\"clips\":[" + clip_text(R"(,"enabled":false,"through_edit":false)") + "," +
      clip_text(R"(,"enabled":true,"struck":false,"through_edit":false)") + "]}");
  ASSERT_TRUE(timeline);
  EXPECT_TRUE(timeline->clips[0].enabled && timeline->clips[0].struck);
  EXPECT_TRUE(timeline->clips[1].enabled && !timeline->clips[1].struck);
}

TEST(ClipRecordDocument, ArrayFormNamesTheFirstMissingRequiredElement) {
  const std::string r1(kIn), r2(kOut);
  // Seven elements reach just as far as through_edit, the last required one; the transition and
  // zoom after it are absent. The null in sixth place is "struck", which becomes false because
  // "enabled" is true.
  auto clip = read_json_text<ClipRecord>("[1,0," + r1 + "," + r2 + ",true,null,false]");
  ASSERT_TRUE(clip) << clip.error().text();
  EXPECT_EQ(*clip, (ClipRecord{1, 0, {0, 1}, {3, 2}, true, false, false, {}, {}}));
  EXPECT_EQ(text_failure<ClipRecord>("[1,0," + r1 + "," + r2 + ",false,null,true,null]"), "ok");

  // The length in the message is the index of the first required element that is lacking: 0 is id
  // and 2 is source_in.
  const JsonCase cases[] = {
      {"[]", "invalid length 0, expected struct ClipRecord with 9 elements at line 1 column 2"},
      {"[1,0]", "invalid length 2, expected struct ClipRecord with 9 elements at line 1 column 5"},
  };
  for (const JsonCase& c : cases) EXPECT_EQ(text_failure<ClipRecord>(c.text), c.expected);
  const std::string four = "[1,0," + r1 + "," + r2;
  // Four, five or six elements all report length 6. Elements 4 and 5, "enabled" and "struck", have
  // defaults, so the first one truly lacking is through_edit at index 6.
  for (std::string_view tail : {"]", ",true]", ",true,null]"}) {
    const std::string text = four + std::string(tail);
    SCOPED_TRACE(text);
    EXPECT_EQ(text_failure<ClipRecord>(text),
              "invalid length 6, expected struct ClipRecord with 9 elements at line 1 column " +
                  std::to_string(text.size()));
    // Buffered content no longer knows where it stood in the text, so the same failure carries no
    // line or column.
    EXPECT_EQ(content_failure<ClipRecord>(text),
              "invalid length 6, expected struct ClipRecord with 9 elements");
  }
  // Ten elements where nine are known: an array that is too long is refused, not cut short.
  EXPECT_EQ(content_failure<ClipRecord>(four + ",true,true,false,null,null,1]"),
            "invalid length 10, expected 9 elements in sequence");
}

TEST(ClipRecordDocument, RefusesWithTheFieldAtFault) {
  // A missing field is found only at the closing brace, hence column 86 in the first case. A
  // duplicate is refused at its second key, column 12, before the value is read. In the second
  // case several fields are missing, and the first in declared order, id, is named.
  const JsonCase cases[] = {
      {R"({"id":1,"source":0,"source_in":[0,1],"source_out":[3,2],"enabled":true,"struck":false})",
       "missing field `through_edit` at line 1 column 86"},
      {R"({"source":0,"through_edit":true})", "missing field `id` at line 1 column 32"},
      {R"({"id":1,"id":2})", "duplicate field `id` at line 1 column 12"},
      {R"({"id":1,"source":0,"source_in":[0,1],"source_out":[3,2],"enabled":null,"through_edit":false})",
       "invalid type: null, expected a boolean at line 1 column 70"},
      {R"({"id":1,"source":0,"source_in":[0,1],"source_out":[3,2],"struck":1,"through_edit":false})",
       "invalid type: integer `1`, expected a boolean at line 1 column 66"},
      {R"({"id":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 9"},
      {"7", "invalid type: integer `7`, expected struct ClipRecord at line 1 column 1"},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_failure<ClipRecord>(c.text), c.expected);
  }
}

TEST(TransitionDocument, PresentButEmptyDiffersFromAbsent) {
  EXPECT_EQ(
      rewritten<ClipRecord>(clip_text(R"(,"through_edit":false,"tail_transition":{})")),
      clip_text(R"(,"enabled":true,"struck":false,"through_edit":false,"tail_transition":{})"));
  // A null is taken as absent on reading, and since absent members are left out on writing, both
  // nulls vanish from the result.
  EXPECT_EQ(rewritten<ClipRecord>(
                clip_text(R"(,"through_edit":false,"tail_transition":null,"zoom":null)")),
            clip_text(R"(,"enabled":true,"struck":false,"through_edit":false)"));

  constexpr std::string_view kAudio =
      R"({"audio":{"kind":"crossfade","duration":{"num":1,"den":100}}})";
  // Three spellings of one transition: the written form, the array form with null for the absent
  // video, and an object with its members in another order and the kind given as
  // {"crossfade":null}. All must be rewritten as the first.
  for (std::string_view text :
       {kAudio, std::string_view(R"([null,["crossfade",[1,100]]])"),
        std::string_view(
            R"({"video":null,"audio":{"duration":[1,100],"kind":{"crossfade":null}}})")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(rewritten<Transition>(text), kAudio);
  }
  EXPECT_EQ(rewritten<Transition>("[]"), "{}");
  EXPECT_EQ(text_failure<Transition>(R"({"video":{"kind":"fade","duration":[1,2]}})"),
            "unknown variant `fade`, expected `crossfade` at line 1 column 23");
  EXPECT_EQ(text_failure<Transition>(R"({"video":{"kind":"crossfade"}})"),
            "missing field `duration` at line 1 column 29");
  // Unlike the facets of a transition, both elements of a TransitionSpec are required, so an array
  // holding the kind alone stops at length 1.
  EXPECT_EQ(text_failure<Transition>(R"({"video":["crossfade"]})"),
            "invalid length 1, expected struct TransitionSpec with 2 elements at line 1 column 22");
  EXPECT_EQ(text_failure<Transition>("1"),
            "invalid type: integer `1`, expected struct Transition at line 1 column 1");
}

TEST(TimelineDocument, LeavesOutEmptyConnectedAndDefaultsTheCounter) {
  EXPECT_EQ(rewritten<Timeline>(R"({"clips":[]})"), R"({"clips":[]})");
  EXPECT_EQ(rewritten<Timeline>(R"({"clips":[],"connected":[]})"), R"({"clips":[]})");
  // The outer array is the timeline and the inner one its clips; "connected" lies past the end and
  // takes its default. With the outer array alone, as in "[]" below, the required clips are
  // lacking.
  EXPECT_EQ(rewritten<Timeline>("[[]]"), R"({"clips":[]})");
  EXPECT_EQ(text_failure<Timeline>(R"({"connected":[]})"),
            "missing field `clips` at line 1 column 16");
  EXPECT_EQ(text_failure<Timeline>("[]"),
            "invalid length 0, expected struct Timeline with 2 elements at line 1 column 2");

  // The spaces around the object are deliberate: whitespace is accepted on both sides of the text.
  // The missing next_connected_id becomes 1.
  auto shadow = shadow_from_json_text(R"( {"timeline":{"clips":[]},"next_clip_id":5} )");
  ASSERT_TRUE(shadow);
  EXPECT_EQ(*shadow, (Shadow{{}, 5, 1}));
  EXPECT_EQ(shadow_from_json_text(R"([{"clips":[]},5])"), *shadow);
  // Unlike an empty "connected", the counter is written even when it equals its default.
  EXPECT_EQ(to_json_text(*shadow),
            R"({"timeline":{"clips":[]},"next_clip_id":5,"next_connected_id":1})");

  // The fourth case is a complete shadow followed by another character, which must be refused as a
  // whole. The last is empty text, reported at column 0 because nothing was read.
  const JsonCase refusals[] = {
      {R"({"timeline":{"clips":[]}})", "missing field `next_clip_id` at line 1 column 25"},
      {"[{\"clips\":[]}]",
       "invalid length 1, expected struct Shadow with 3 elements at line 1 column 14"},
      {R"({"timeline":null,"next_clip_id":1})",
       "invalid type: null, expected struct Timeline at line 1 column 16"},
      {R"({"timeline":{"clips":[]},"next_clip_id":1} x)",
       "trailing characters at line 1 column 44"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const JsonCase& c : refusals) {
    SCOPED_TRACE(c.text);
    auto read = shadow_from_json_text(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), c.expected);
  }
}

TEST(TimelineRecordDocument, EmptyRecordIsAnEmptyObject) {
  EXPECT_EQ(serialize_undo_timeline_record({}), "{}");
  // In "[[]]" the outer array is the record and the inner one its clip_ids. Each of these must
  // equal the default record, whichever members are given as empty, null or not at all.
  for (std::string_view text : {"{}", "[]", "[[]]", "[[],null]", R"({"birth_transition":null})"}) {
    SCOPED_TRACE(text);
    auto record = timeline_record_from_json_text(text);
    ASSERT_TRUE(record) << record.error().text();
    EXPECT_EQ(*record, TimelineRecord{});
  }
  // The negative id shows that ids are read and written as signed numbers. Only audio is set, so
  // "video" must not appear in the text.
  const TimelineRecord record{
      {3, -4}, Transition{std::nullopt, TransitionSpec{TransitionKind::Crossfade, {1, 100}}}};
  const std::string text = serialize_undo_timeline_record(record);
  EXPECT_EQ(
      text,
      R"({"clip_ids":[3,-4],"birth_transition":{"audio":{"kind":"crossfade","duration":{"num":1,"den":100}}}})");
  EXPECT_EQ(timeline_record_from_json_text(text), record);
  // An empty birth transition is distinct from none: it is kept as {}, whereas the empty clip_ids
  // beside it is left out.
  EXPECT_EQ(serialize_undo_timeline_record({{}, Transition{}}), R"({"birth_transition":{}})");
}

TEST(TimelineRecordDocument, AnUnreadableStoredRecordIsAbsentButReported) {
  // Exactly one of the two members is set: a record without a warning here, a warning without a
  // record in the cases below.
  auto good = stored_timeline_record(R"({"clip_ids":[7]})", 3);
  EXPECT_EQ(good.record, (TimelineRecord{{7}, std::nullopt}));
  EXPECT_FALSE(good.warning);

  auto bad = stored_timeline_record(R"({"clip_ids":[7.5]})", 3);
  EXPECT_FALSE(bad.record);
  EXPECT_EQ(bad.warning,
            "[timeline] undo entry 3: timeline_json passed over: "
            "invalid type: floating point `7.5`, expected i64 at line 1 column 16");

  // It reads, but its duration is no time and would reach the replay's arithmetic.
  auto no_time = stored_timeline_record(
      R"({"birth_transition":{"audio":{"kind":"crossfade","duration":[1,0]}}})", 5);
  // The JSON is well formed and the record can be read, so this refusal comes from the sign test
  // on the birth transition, not from the reader.
  EXPECT_FALSE(no_time.record);
  EXPECT_EQ(no_time.warning,
            "[timeline] undo entry 5: timeline_json passed over: "
            "birth_transition holds the duration Rational { num: 1, den: 0 }");

  // A name is quoted as received, so the line is kept to one line.
  auto named = stored_timeline_record("{\"birth_transition\":{\"video\":{\"kind\":\"a\\nb\"}}}", 4);
  // The JSON escape in the name is decoded to a real newline by the reader, and timeline_warning
  // then turns it into the space seen between a and b.
  EXPECT_EQ(named.warning,
            "[timeline] undo entry 4: timeline_json passed over: "
            "unknown variant `a b`, expected `crossfade` at line 1 column 43");
}

// A connected clip inside a stored timeline is read from text: its content's
// tag must be a name there, not a variant index.
TEST(TimelineDocument, ConnectedClipsReadStrictlyFromStoredText) {
  // Written member by member in the order the codec uses, because the timeline built from it must
  // come back unchanged.
  const std::string connected =
      R"({"id":2,"clip":1,"at":{"num":1,"den":2},"duration":{"num":1,"den":1},"lane":1,)"
      R"("frame":{"cx":5000,"cy":5000,"size":1000},"content":{"kind":"image","asset":12}})";
  const std::string timeline = "{\"clips\":[" +
                               clip_text(R"(,"enabled":true,"struck":false,"through_edit":false)") +
                               "],\"connected\":[" + connected + "]}";
  EXPECT_EQ(rewritten<Timeline>(timeline), timeline);

  std::string by_index = timeline;
  // Seven is the length of "image" with its quotes; the replacement is a bare 1 in the place of
  // the tag.
  by_index.replace(by_index.find(R"("image")"), 7, "1");
  // Only the first 59 characters are compared, which stops just before the position, so the test
  // does not depend on the length of the text in front.
  EXPECT_EQ(text_failure<Timeline>(by_index).substr(0, 59),
            "invalid type: integer `1`, expected variant identifier at l");
  // The same document is accepted from buffered content, where a tag may also be a variant index.
  // The two readers differ here on purpose, so rewritten cannot be used.
  EXPECT_EQ(content_failure<Timeline>(by_index), "ok");

  std::string extra = timeline;
  // The unknown member holds nested values and must be skipped whole for the lane after it to be
  // found. Lane 0 itself reads without complaint; it is validate_timeline that refuses it.
  extra.replace(extra.find(R"("lane":1)"), 8, R"("note":[{"a":1}],"lane":0)");
  auto read = read_json_text<Timeline>(extra);
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_FALSE(validate_timeline(*read));
  EXPECT_EQ(format_timeline_error(validate_timeline(*read).error()),
            "connected clip ConnectedClipId(2) is on lane 0, which is the storyline");
}

TEST(TimelineDocument, TimelineErrorsDisplayTheTypedId) {
  using enum TimelineErrorKind;
  // The error carries only a kind and a number. In these cases the kind decides whether the number
  // is shown as a ClipId or a ConnectedClipId.
  const std::pair<TimelineError, std::string_view> cases[] = {
      {{EmptyClip, 7}, "clip ClipId(7) has no duration"},
      {{DuplicateId, -2}, "clip id ClipId(-2) appears more than once"},
      {{ConnectedOnStoryline, 3},
       "connected clip ConnectedClipId(3) is on lane 0, which is the storyline"},
      {{ConnectedLaneOverlap, 9},
       "connected clip ConnectedClipId(9) overlaps another on the same lane"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(format_timeline_error(error), text);
}

// A stored time the edit model could not have made reads, and is refused by the
// check at load before it reaches arithmetic.
TEST(TimelineDocument, BadStoredRationalsFailTheLoadCheck) {
  struct BadTime {
    std::string_view source_out;
    std::string_view at;
    std::string_view expected;
  };
  // The first three rows spoil the clip's source_out and the last three the connected clip's "at",
  // so the message must name the right one of the two. The pair -3 and -2 equals 3/2 by value and
  // is refused all the same, because the parts themselves are tested.
  const BadTime cases[] = {
      {R"({"num":3,"den":0})", "[0,1]", "clip ClipId(1) stores an unreduced rational"},
      {R"({"num":-3,"den":-2})", "[0,1]", "clip ClipId(1) stores an unreduced rational"},
      {R"({"num":-3,"den":2})", "[0,1]", "clip ClipId(1) stores an unreduced rational"},
      {R"({"num":3,"den":2})", "[1,0]",
       "connected clip ConnectedClipId(2) stores an unreduced rational"},
      {R"({"num":3,"den":2})", "[-1,2]",
       "connected clip ConnectedClipId(2) stores an unreduced rational"},
      {R"({"num":3,"den":2})", "[1,-2]",
       "connected clip ConnectedClipId(2) stores an unreduced rational"},
  };
  for (const BadTime& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string text =
        R"({"timeline":{"clips":[{"id":1,"source":0,"source_in":[0,1],"source_out":)" +
        std::string(c.source_out) +
        R"(,"struck":false,"through_edit":false}],"connected":[{"id":2,"clip":1,"at":)" +
        std::string(c.at) +
        R"(,"duration":[1,2],"lane":1,"frame":[0,0,1],"content":["video",1]}]},"next_clip_id":2,"next_connected_id":3})";
    SCOPED_TRACE(text);
    auto shadow = shadow_from_json_text(text);
    // Reading must succeed first; otherwise the refusal below would say nothing about the check.
    ASSERT_TRUE(shadow) << shadow.error().text();
    auto checked = check_stored_shadow(*shadow, Rational{10, 1});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.expected);
  }
}

// Durations and zoom anchors are not looked at by validate_timeline; the load
// check refuses them the same way.
TEST(TimelineDocument, BadStoredTransitionAndZoomTimesFailTheLoadCheck) {
  // Each row spoils one value only, so both facets and both anchor axes are shown to be looked at.
  // The other axis of each anchor is good, which proves that one bad axis is enough.
  const std::string_view cases[] = {
      R"("tail_transition":{"audio":{"kind":"crossfade","duration":[1,0]}})",
      R"("tail_transition":{"video":{"kind":"crossfade","duration":[-1,2]}})",
      R"("zoom":{"percent":10,"anchor":{"x":[1,-2],"y":[1,2]}})",
      R"("zoom":{"percent":10,"anchor":{"x":[1,2],"y":[1,0]}})",
  };
  const std::string good = clip_text(R"(,"struck":false,"through_edit":false)");
  for (std::string_view members : cases) {
    SCOPED_TRACE(members);
    const std::string bad =
        clip_text(R"(,"struck":false,"through_edit":false,)" + std::string(members));
    // The bad clip stands second, with id 4, after a good clip with id 1. The check must therefore
    // go past the first clip and report the id of the one at fault.
    std::string second = bad;
    second.replace(second.find(R"("id":1)"), 6, R"("id":4)");
    auto timeline = read_json_text<Timeline>("{\"clips\":[" + good + "," + second + "]}");
    ASSERT_TRUE(timeline) << timeline.error().text();
    auto checked = check_stored_clip_times(*timeline);
    ASSERT_FALSE(checked);
    EXPECT_EQ(format_timeline_error(checked.error()),
              "clip ClipId(4) stores an unreduced rational");
  }
  // The limits of what passes: a zero duration, a zero anchor coordinate, and 2/4, which is not in
  // lowest terms. The check looks at signs and not at reduction, despite the wording of its
  // message.
  auto fine = read_json_text<Timeline>(
      "{\"clips\":[" +
      clip_text(
          R"(,"struck":false,"through_edit":false,"tail_transition":{"audio":)"
          R"({"kind":"crossfade","duration":[0,1]}},"zoom":{"percent":0,"anchor":[[0,1],[2,4]]})") +
      "]}");
  ASSERT_TRUE(fine) << fine.error().text();
  EXPECT_TRUE(check_stored_clip_times(*fine));
}

TEST(TimelineDocument, RandomShadowsRoundTrip) {
  // The seed is fixed, so a failing round comes back on the next run.
  timeline_document_testing::RandomDocuments random(20240601);
  for (int i = 0; i < 200; ++i) {
    // The first argument is 0 in every seventh round and the second in every third, so both are 0
    // together when i is a multiple of 21, beginning with the first round.
    const Shadow shadow = random.shadow(i % 7 == 0 ? 0 : 12, i % 3 == 0 ? 0 : 4);
    const std::string text = to_json_text(shadow);
    SCOPED_TRACE(text);
    auto from_text = shadow_from_json_text(text);
    ASSERT_TRUE(from_text) << from_text.error().text();
    EXPECT_EQ(*from_text, shadow);
    EXPECT_EQ(to_json_text(*from_text),
              text);  // Rational equality is by value; the text keeps the parts
    // The same text goes through the buffered reader too, since its rules differ from those of the
    // text reader in places.
    auto from_content = read_content<Shadow>(*parse_content(text));
    ASSERT_TRUE(from_content) << from_content.error().text();
    EXPECT_EQ(*from_content, shadow);
  }
}

}  // namespace
}  // namespace vc
