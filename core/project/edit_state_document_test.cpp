/*
 * Fixes the exact JSON text and error messages of the edit-state document and of the older cut-set
 * form. Golden texts are compared both ways, tables of refused texts pin the message with its line
 * and column, and random states go through a round trip. The two readers are also run on one
 * shared text, since each must pass over the members that belong to the other.
 */
#include "core/project/edit_state_document.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/json_testing.h"
#include "core/project/edit_state_document_testing.h"

namespace vc {
namespace {

using JsonCase = json_testing::Case;

// Starts from an empty string because serializing appends to what is there.
std::string serialized(const EditState& state) {
  std::string out;
  serialize_edit_state(state, out);
  return out;
}

// Gives one string for either outcome, so a table row can be checked with a single comparison and
// an unexpected success shows as "ok".
std::string edit_state_failure(std::string_view text) {
  auto state = edit_state_from_json_text(text);
  return state ? "ok" : state.error().text();
}

std::string cut_sets_failure(std::string_view text) {
  auto cut_sets = legacy_cut_sets_from_json_text(text);
  return cut_sets ? "ok" : cut_sets.error().text();
}

// The four maps are written even when empty, while the absent timeline is left out.
constexpr std::string_view kEmpty = R"({"corrections":{},"chapters":{},"clips":{},"labels":{}})";

TEST(EditStateDocument, WritesEveryMapAndLeavesOutAnAbsentTimeline) {
  EXPECT_EQ(serialized({}), kEmpty);
  EXPECT_EQ(edit_state_from_json_text(kEmpty), EditState{});

  EditState state;
  // The ids are given out of order. Numeric order is -1, 2, 10, whereas sorting the keys as text
  // would put "10" before "2".
  state.corrections = {{10, "ten"}, {2, "two"}, {-1, "minus \"one\""}};
  state.chapters = {{10, {5, "Intro"}}, {-1, {0, ""}}};
  state.export_ranges = {{3, {1, 9, "Best bit"}}};
  // The second label starts at 6 and ends at 4, and must come back unchanged because reading does
  // not check ranges. The pair also covers a null note beside a written one.
  state.labels = {{2, {4, 6, "Check", std::nullopt}}, {-7, {6, 4, "", std::string("fix")}}};
  state.timeline = Shadow{{}, 2, 1};
  const std::string_view golden =
      R"({"corrections":{"-1":"minus \"one\"","2":"two","10":"ten"},)"
      R"("chapters":{"-1":{"anchor":0,"title":""},"10":{"anchor":5,"title":"Intro"}},)"
      R"("clips":{"3":{"start":1,"end":9,"title":"Best bit"}},)"
      R"("labels":{"-7":{"start":6,"end":4,"title":"","note":"fix"},)"
      R"("2":{"start":4,"end":6,"title":"Check","note":null}},)"
      R"("timeline":{"timeline":{"clips":[]},"next_clip_id":2,"next_connected_id":1}})";
  EXPECT_EQ(serialized(state), golden);
  EXPECT_EQ(edit_state_from_json_text(golden), state);

  // Text already in the output must survive in front of the document.
  std::string appended = "x";
  serialize_edit_state({}, appended);
  EXPECT_EQ(appended, "x" + std::string(kEmpty));
}

TEST(EditStateDocument, ReadsDefaultsAndRefusesWhatIsMissing) {
  struct Reading {
    std::string_view text;
    EditState expected;
  };
  // Covers unknown members being skipped, a null timeline read as absent, and records written as
  // arrays in field order with missing trailing members defaulted. A repeated id keeps the later
  // text, and object members may come in any order.
  const Reading readings[] = {
      {R"({"corrections":{}})", {}},
      {R"({"corrections":{},"timeline":null,"struck":{"spans":[]},"cuts":[1,2]})", {}},
      {"[{}]", {}},
      {"[{},{},{},{},null]", {}},
      {R"( {"corrections":{"5":"a","5":"b"}} )", {{{5, "b"}}, {}, {}, {}, {}}},
      {R"({"corrections":{},"labels":{"1":{"title":"t","end":2,"start":1}}})",
       {{}, {}, {}, {{1, {1, 2, "t", std::nullopt}}}, {}}},
      {R"({"corrections":{},"labels":{"1":[1,2,"t",null]},"chapters":{"0":[3,"c"]}})",
       {{}, {{0, {3, "c"}}}, {}, {{1, {1, 2, "t", std::nullopt}}}, {}}},
  };
  for (const Reading& r : readings) {
    SCOPED_TRACE(r.text);
    auto state = edit_state_from_json_text(r.text);
    ASSERT_TRUE(state) << state.error().text();
    EXPECT_EQ(*state, r.expected);
  }

  // A member named twice is refused here, unlike a repeated id inside a map. The columns follow
  // how far the reader got: a null is reported at its last letter, as in column 19 for
  // corrections, but a wrong opening bracket at the character before it, as in column 26 for
  // clips.
  const JsonCase refusals[] = {
      {R"({"chapters":{},"clips":{},"labels":{},"timeline":null})",
       "missing field `corrections` at line 1 column 54"},
      {"[]", "invalid length 0, expected struct EditState with 5 elements at line 1 column 2"},
      {"[{},{},{},{},null,1]", "trailing characters at line 1 column 19"},
      {R"({"corrections":{},"corrections":{}})",
       "duplicate field `corrections` at line 1 column 31"},
      {R"({"corrections":{},"timeline":null,"timeline":null})",
       "duplicate field `timeline` at line 1 column 44"},
      {R"({"corrections":null})", "invalid type: null, expected a map at line 1 column 19"},
      {R"({"corrections":{},"chapters":null})",
       "invalid type: null, expected a map at line 1 column 33"},
      {R"({"corrections":{},"clips":[]})",
       "invalid type: sequence, expected a map at line 1 column 26"},
      {R"({"corrections":{"1":null}})",
       "invalid type: null, expected a string at line 1 column 24"},
      {R"({"corrections":{},"chapters":{"1":[1]}})",
       "invalid length 1, expected struct Chapter with 2 elements at line 1 column 37"},
      {R"({"corrections":{},"chapters":{"1":{}}})", "missing field `anchor` at line 1 column 36"},
      {R"({"corrections":{},"clips":{"1":[1,2]}})",
       "invalid length 2, expected struct ExportRange with 3 elements at line 1 column 36"},
      {R"({"corrections":{},"clips":{"1":{"title":"x","end":1}}})",
       "missing field `start` at line 1 column 52"},
      {R"({"corrections":{},"labels":{"1":[1,2,"t"]}})",
       "invalid length 3, expected struct Label with 4 elements at line 1 column 41"},
      {R"({"corrections":{},"labels":{"1":{"start":1,"end":2,"title":"t","note":3}}})",
       "invalid type: integer `3`, expected a string at line 1 column 71"},
      {R"({"corrections":{},"timeline":{}})", "missing field `timeline` at line 1 column 31"},
      {"5", "invalid type: integer `5`, expected struct EditState at line 1 column 1"},
  };
  for (const JsonCase& c : refusals) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(edit_state_failure(c.text), c.expected);
  }
}

// Keys are read as raw number text between the quotes, and the cases separate where that reading
// stops. A wrong first character fails at once, a valid number followed by something else fails
// for want of the closing quote, and a number that is no int64_t fails on its type or range.
TEST(EditStateDocument, MapKeysHoldOnlyADecimalIdInsideTheQuotes) {
  struct Key {
    std::string_view key;
    std::string_view expected;  // the failure, or "ok"
  };
  const Key keys[] = {
      {"7", "ok"},
      {"-7", "ok"},
      {"-9223372036854775808", "ok"},
      {" 7", "invalid value: expected key to be a number in quotes at line 1 column 18"},
      {"+7", "invalid value: expected key to be a number in quotes at line 1 column 18"},
      {"", "invalid value: expected key to be a number in quotes at line 1 column 18"},
      {"\\u0037", "invalid value: expected key to be a number in quotes at line 1 column 18"},
      {"7 ", "expected `\"` at line 1 column 19"},
      {"7x", "expected `\"` at line 1 column 19"},
      {"07", "invalid number at line 1 column 19"},
      {"-", "invalid number at line 1 column 19"},
      {"1.5", "invalid type: floating point `1.5`, expected i64 at line 1 column 20"},
      {"9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 36"},
  };
  for (const Key& k : keys) {
    // The text before the key is 17 characters long, so the key begins at column 18. That is where
    // " 7" fails; "7x" fails one later, at the x, and the 19 digits of the oversized id end at
    // column 36.
    const std::string text = "{\"corrections\":{\"" + std::string(k.key) + "\":\"x\"}}";
    SCOPED_TRACE(text);
    EXPECT_EQ(edit_state_failure(text), k.expected);
  }
  // Checks that the quoted key ends up as the number 7.
  EXPECT_EQ(edit_state_from_json_text(R"({"corrections":{"7":"x"}})")->corrections.begin()->first,
            7);
}

TEST(LegacyCutSetsDocument, ReadsTheOlderSnapshotBesideTheEditState) {
  // Mixes both spellings of a rational, an object with num and den and a two-element array, and
  // holds members of both document forms.
  const std::string_view older =
      R"({"corrections":{"4":"Hi"},"chapters":{"1":{"anchor":4,"title":"Start"}},)"
      R"("struck":{"spans":[[{"num":1,"den":1},{"num":2,"den":1}]]},"removed":{"spans":[]},)"
      R"("cuts":[{"num":1,"den":2},{"num":2,"den":4},[1,3]],)"
      R"("transitions":[{"anchor":{"start":[1,1],"end":[2,1]},"audio":{"kind":"crossfade","duration":[1,100]}}]})";
  // The edit-state reader must skip struck, removed, cuts and transitions without an error.
  auto state = edit_state_from_json_text(older);
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(*state, (EditState{{{4, "Hi"}}, {{1, {4, "Start"}}}, {}, {}, {}}));

  auto cut_sets = legacy_cut_sets_from_json_text(older);
  ASSERT_TRUE(cut_sets) << cut_sets.error().text();
  EXPECT_EQ(cut_sets->struck.spans, (std::vector<TimeRange>{{{1, 1}, {2, 1}}}));
  EXPECT_TRUE(cut_sets->removed.spans.empty());
  // Stops the test here on a wrong count, because the lines below dereference the first and last
  // cut.
  ASSERT_EQ(cut_sets->cuts.size(), 2u);
  // The set is sorted by value, so 1/3 comes first although it was listed last. The comparison
  // uses identical because plain equality would accept 2/4 for 1/2 and hide which of the two was
  // kept.
  EXPECT_TRUE(identical(*cut_sets->cuts.begin(), Rational{1, 3}));
  EXPECT_TRUE(identical(*cut_sets->cuts.rbegin(), Rational{1, 2}));  // the first of 1/2 and 2/4
  EXPECT_EQ(
      cut_sets->transitions,
      (std::vector<SeamTransition>{
          {{{1, 1}, {2, 1}}, std::nullopt, TransitionSpec{TransitionKind::Crossfade, {1, 100}}}}));
  EXPECT_FALSE(cut_sets->empty());
}

TEST(LegacyCutSetsDocument, EveryMemberIsOptionalButNoneTakesNull) {
  // The last text is the array form, with struck, removed, cuts and transitions in that order.
  for (std::string_view text :
       {"{}", "[]", R"({"corrections":{}})", "[{\"spans\":[]},{\"spans\":[]},[],[]]"}) {
    SCOPED_TRACE(text);
    auto cut_sets = legacy_cut_sets_from_json_text(text);
    ASSERT_TRUE(cut_sets) << cut_sets.error().text();
    EXPECT_TRUE(cut_sets->empty());
  }
  // A default applies to a member that is left out, not to one given as null. A span must be a
  // two-element array, so an object with start and end is refused here, although a transition's
  // anchor may be written that way.
  const JsonCase refusals[] = {
      {R"({"struck":null})", "invalid type: null, expected struct IntervalSet at line 1 column 14"},
      {R"({"cuts":null})", "invalid type: null, expected a sequence at line 1 column 12"},
      {R"({"cuts":{}})", "invalid type: map, expected a sequence at line 1 column 8"},
      {R"({"transitions":1})",
       "invalid type: integer `1`, expected a sequence at line 1 column 16"},
      {R"({"cuts":[],"cuts":[]})", "duplicate field `cuts` at line 1 column 17"},
      {R"({"removed":{"spans":[{"start":[0,1],"end":[1,1]}]}})",
       "invalid type: map, expected a tuple of size 2 at line 1 column 21"},
      {R"({"removed":{"spans":[[[0,1]]]}})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 28"},
      {R"({"removed":{}})", "missing field `spans` at line 1 column 13"},
      {R"({"transitions":[[]]})",
       "invalid length 0, expected struct SeamTransition with 3 elements at line 1 column 18"},
      {R"({"transitions":[{"video":null}]})", "missing field `anchor` at line 1 column 30"},
      {"[{\"spans\":[]},{\"spans\":[]},[],[],1]", "trailing characters at line 1 column 34"},
  };
  for (const JsonCase& c : refusals) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cut_sets_failure(c.text), c.expected);
  }
  // The brackets nest as list, transition, anchor and rational. Video and audio may be left off
  // the end of the array, but the anchor has no default, which is why the empty transition above
  // is refused.
  auto anchored = legacy_cut_sets_from_json_text(R"({"transitions":[[[[0,1],[1,1]]]]})");
  ASSERT_TRUE(anchored) << anchored.error().text();
  EXPECT_EQ(anchored->transitions.size(), 1u);
}

// A cut with a zero or negative denominator has no value to be equal to; each
// such cut is kept, for the conversion to refuse.
TEST(LegacyCutSetsDocument, CutsWithoutAValueAreKeptApart) {
  // Six cuts go in and five come out: the second [5,0] has the same parts as the first and is
  // dropped, while [3,0] and [5,0] stay apart. Cuts with a value sort ahead of those without.
  auto cut_sets =
      legacy_cut_sets_from_json_text("{\"cuts\":[[0,1],[5,0],[3,0],[5,0],[2,-4],[1,2]]}");
  ASSERT_TRUE(cut_sets) << cut_sets.error().text();
  std::vector<std::pair<int64_t, int64_t>> parts;
  // Compares the raw parts, because Rational equality goes by value and these cuts have none.
  for (const Rational& cut : cut_sets->cuts) parts.emplace_back(cut.num, cut.den);
  EXPECT_EQ(parts,
            (std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {1, 2}, {2, -4}, {3, 0}, {5, 0}}));
}

TEST(EditStateDocument, RandomEditStatesRoundTrip) {
  timeline_document_testing::RandomDocuments random(77);
  for (int i = 0; i < 100; ++i) {
    // The counts cycle at different lengths, so the combinations vary: the first run passes 0 for
    // all four and false, and run 10 passes 1, 2, 0, 1 and true. The pattern repeats after 180
    // runs, so none of the 100 is a duplicate.
    const EditState state = edit_state_document_testing::random_edit_state(
        random, {static_cast<size_t>(i % 9), static_cast<size_t>(i % 4), static_cast<size_t>(i % 5),
                 static_cast<size_t>(i % 3), i % 6 != 0});
    const std::string text = serialized(state);
    SCOPED_TRACE(text);
    auto read = edit_state_from_json_text(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, state);
    EXPECT_EQ(serialized(*read), text);  // Rational equality is by value; the text keeps the parts
  }
}

}  // namespace
}  // namespace vc
