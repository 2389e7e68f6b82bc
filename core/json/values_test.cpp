/*
 * Pins the JSON forms of the shared time values, id lists and sizes by feeding small texts to
 * three readers: straight from text, from buffered content, and from a value tree. The readers
 * accept nearly the same input but word some failures differently, and in these tables only errors
 * from text carry a line and column. Messages are compared whole, so a change of wording, of
 * column or of the order of checks fails a test.
 */
#include "core/json/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json_testing.h"

namespace vc {
namespace {

using JsonCase = json_testing::Case;
using json_testing::content_failure;
using json_testing::text_failure;

// Each text goes through the text reader and the buffered one and must give 1/2 from both: members
// in either order, the two-element array form, an unknown member whose nested value is skipped,
// and whitespace around the tokens.
TEST(RationalJson, ReadsBothFormsInAnyOrderAsWritten) {
  for (std::string_view text :
       {R"({"num":1,"den":2})", R"({"den":2,"num":1})", "[1,2]",
        R"({"num":1,"den":2,"extra":{"a":[1,2,{"b":null}]}})", " {\"num\" : 1 ,\n\"den\":2}\t"}) {
    SCOPED_TRACE(text);
    auto text_read = read_json_text<Rational>(text);
    ASSERT_TRUE(text_read) << text_read.error().text();
    EXPECT_TRUE(identical(*text_read, Rational{1, 2}));
    auto content = parse_content(text);
    auto content_read = read_content<Rational>(*content);
    ASSERT_TRUE(content_read);
    EXPECT_TRUE(identical(*content_read, Rational{1, 2}));
  }
  // No reduction and no sign or zero check.
  EXPECT_TRUE(identical(*read_json_text<Rational>(R"({"num":4,"den":8})"), Rational{4, 8}));
  EXPECT_TRUE(identical(*read_json_text<Rational>(R"({"num":-3,"den":0})"), Rational{-3, 0}));
}

TEST(RationalJson, RefusesFromText) {
  // The column tells how far the reader had got. The repeated key ends at column 14, so a
  // duplicate is caught before its value is read. A number, string or literal of the wrong type is
  // reported at its last byte, such as 1.0 at column 10, but an array at column 7, the byte before
  // its bracket. 9223372036854775808 is one past the i64 maximum. In the last case names match by
  // case: Num is skipped as unknown, which leaves num missing.
  const JsonCase cases[] = {
      {R"({"num":1})", "missing field `den` at line 1 column 9"},
      {R"({"num":1,"num":2,"den":3})", "duplicate field `num` at line 1 column 14"},
      {"[1]", "invalid length 1, expected struct Rational with 2 elements at line 1 column 3"},
      {"[1,2,3]", "trailing characters at line 1 column 6"},
      {"[1,2,]", "trailing comma at line 1 column 6"},
      {R"({"num":1.0,"den":2})",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 10"},
      {R"({"num":-0,"den":2})",
       "invalid type: floating point `-0.0`, expected i64 at line 1 column 9"},
      {R"({"num":1e3,"den":2})",
       "invalid type: floating point `1000.0`, expected i64 at line 1 column 10"},
      {R"({"num":9223372036854775808,"den":1})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      {R"({"num":true,"den":1})", "invalid type: boolean `true`, expected i64 at line 1 column 11"},
      {R"({"num":null,"den":1})", "invalid type: null, expected i64 at line 1 column 11"},
      {R"({"num":"a\"\\\n","den":1})",
       R"(invalid type: string "a\"\\\n", expected i64 at line 1 column 16)"},
      {R"({"num":[1],"den":1})", "invalid type: sequence, expected i64 at line 1 column 7"},
      {"5", "invalid type: integer `5`, expected struct Rational at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Rational at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {R"({"num":1,"den":2} x)", "trailing characters at line 1 column 19"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"Num":1,"den":2})", "missing field `num` at line 1 column 17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_failure<Rational>(c.text), c.expected);
  }
}

TEST(RationalJson, RefusesFromBufferedContentWithoutPosition) {
  // Buffered content has its full length at hand, so [1,2,3] is refused as length 3, where the
  // text reader stops at the third element with trailing characters.
  const JsonCase cases[] = {
      {"[1,2,3]", "invalid length 3, expected 2 elements in sequence"},
      {"[1]", "invalid length 1, expected struct Rational with 2 elements"},
      {R"({"num":1})", "missing field `den`"},
      {R"({"num":1,"num":2,"den":3})", "duplicate field `num`"},
      {R"({"num":2.5,"den":1})", "invalid type: floating point `2.5`, expected i64"},
      {"null", "invalid type: null, expected struct Rational"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(content_failure<Rational>(c.text), c.expected);
  }
}

TEST(RationalJson, WritesAndBuildsItsValueTree) {
  EXPECT_EQ(to_json_text(Rational{1, 100}), R"({"num":1,"den":100})");
  EXPECT_EQ(to_json_text(Rational{-5, 3}), R"({"num":-5,"den":3})");
  Value tree = to_value(TimeRange{{0, 1}, {3, 2}});
  // The expected tree is parsed from text with its members in the opposite order, so equality of
  // trees must not depend on that order. The written text below does follow the record's order.
  EXPECT_EQ(tree, *parse_value(R"({"end":{"den":2,"num":3},"start":{"num":0,"den":1}})"));
  EXPECT_EQ(to_json_text(TimeRange{{0, 1}, {3, 2}}),
            R"({"start":{"num":0,"den":1},"end":{"num":3,"den":2}})");
  // A value tree read back by the buffered-content rules.
  EXPECT_TRUE(identical(*read_value<Rational>(*parse_value("[7,9]")), Rational{7, 9}));
}

TEST(ChoiceJson, ReadsNamesAndSingleKeyObjects) {
  EXPECT_EQ(read_json_text<Direction>("\"later\""), Direction::Later);
  EXPECT_EQ(read_json_text<Direction>(R"({"earlier":null})"), Direction::Earlier);
  EXPECT_EQ(read_content<Direction>(*parse_content(R"({"earlier":null})")), Direction::Earlier);
  // An empty map counts as no payload in buffered content, while the text reader refuses that form
  // with a type error, as the next test shows.
  EXPECT_EQ(read_content<Direction>(*parse_content(R"({"later":{}})")), Direction::Later);
  EXPECT_EQ(read_value<Direction>(Value("later")), Direction::Later);
  EXPECT_EQ(to_json_text(Direction::Earlier), "\"earlier\"");
  EXPECT_EQ(to_value(Direction::Later), Value("later"));
}

TEST(ChoiceJson, RefusesFromText) {
  // From text a choice must start as a string or an object; anything else gets the general
  // "expected value" rather than a type error. The name is checked once its key ends, so up fails
  // at column 5 before its null is read. With two members the failure falls on the comma at column
  // 16, where the object had to close.
  const JsonCase cases[] = {
      {"\"sideways\"",
       "unknown variant `sideways`, expected `earlier` or `later` at line 1 column 10"},
      {R"({"earlier":{}})", "invalid type: map, expected unit at line 1 column 11"},
      {R"({"earlier":1})", "invalid type: integer `1`, expected unit at line 1 column 12"},
      {"{}", "expected value at line 1 column 2"},
      {R"({"earlier":null,"later":null})", "expected value at line 1 column 16"},
      {"{1:null}", "key must be a string at line 1 column 2"},
      {R"({"up":null})", "unknown variant `up`, expected `earlier` or `later` at line 1 column 5"},
      {"1", "expected value at line 1 column 1"},
      {"[\"earlier\"]", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_failure<Direction>(c.text), c.expected);
  }
}

TEST(ChoiceJson, RefusesFromBufferedContent) {
  // Zero and two members share one message here, unlike the text reader's. When name and payload
  // are both wrong, as in the up case, the name is what gets reported.
  const JsonCase cases[] = {
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"earlier":null,"later":null})", "invalid value: map, expected map with a single key"},
      {R"({"earlier":1})", "invalid type: integer `1`, expected unit"},
      {R"({"earlier":{"a":1}})", "invalid type: map, expected unit"},
      {R"({"up":1})", "unknown variant `up`, expected `earlier` or `later`"},
      {"7", "invalid type: integer `7`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(content_failure<Direction>(c.text), c.expected);
  }
}

TEST(IntervalSetJson, ReadsSpansAsTwoElementArrays) {
  // The first span runs from 3/2 back to 0, so it would be refused if the ends were compared. The
  // two spans also mix the object and array forms of Rational.
  auto set = read_json_text<IntervalSet>(
      R"({"spans":[[{"num":3,"den":2},{"num":0,"den":1}],[[1,1],[2,1]]]})");
  ASSERT_TRUE(set) << set.error().text();
  ASSERT_EQ(set->spans.size(), 2u);  // kept as listed, not sorted or checked
  EXPECT_TRUE(identical(set->spans[0].start, Rational{3, 2}));
  EXPECT_TRUE(identical(set->spans[1].end, Rational{2, 1}));
  // The outer array is the set itself in array form, and the inner one is its empty list of spans.
  EXPECT_EQ(read_json_text<IntervalSet>("[[]]")->spans.size(), 0u);

  // A span has no object form, even though a TimeRange record is written as one with start and
  // end. One element too few fails at the span's closing bracket, column 17; one too many fails at
  // column 24, where the third element begins.
  const JsonCase cases[] = {
      {"{}", "missing field `spans` at line 1 column 2"},
      {R"({"spans":1})", "invalid type: integer `1`, expected a sequence at line 1 column 10"},
      {R"({"spans":[{"start":[0,1],"end":[1,1]}]})",
       "invalid type: map, expected a tuple of size 2 at line 1 column 10"},
      {R"({"spans":[[[0,1]]]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 17"},
      {R"({"spans":[[[0,1],[1,1],[2,1]]]})", "trailing characters at line 1 column 24"},
      {R"({"spans":[7]})",
       "invalid type: integer `7`, expected a tuple of size 2 at line 1 column 11"},
      {"[]", "invalid length 0, expected struct IntervalSet with 1 element at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_failure<IntervalSet>(c.text), c.expected);
  }
}

TEST(IdListJson, ReadsIntegersByTheIntegerRules) {
  using Ids = std::vector<int64_t>;
  // Order and repeats are kept, so the list does not act as a set.
  EXPECT_EQ(read_json_text<Ids>("[3,-1,3]"), (Ids{3, -1, 3}));
  EXPECT_EQ(read_json_text<Ids>("[]"), Ids{});
  EXPECT_EQ(to_json_text(Ids{4, 5}), "[4,5]");
  EXPECT_EQ(text_failure<Ids>("[1,\"x\"]"),
            "invalid type: string \"x\", expected i64 at line 1 column 6");
  EXPECT_EQ(text_failure<Ids>("7"),
            "invalid type: integer `7`, expected a sequence at line 1 column 1");
  EXPECT_EQ(content_failure<Ids>("7"), "invalid type: integer `7`, expected a sequence");
}

TEST(SizeJson, TakesTheU64RangeAndNamesItselfUsize) {
  using json_testing::value_failure;
  using Sizes = ListCodec<uint64_t, SizeCodec>;
  // This is 2^64 - 1, beyond the i64 range, so the value tree has to hold unsigned integers
  // without passing through a signed one or a double.
  EXPECT_EQ(read_value<uint64_t>(*parse_value("18446744073709551615")),
            uint64_t{18446744073709551615u});
  EXPECT_EQ(SizeCodec::read(*parse_value("0")), uint64_t{0});
  const JsonCase cases[] = {
      {"-1", "invalid value: integer `-1`, expected usize"},
      {"2.0", "invalid type: floating point `2.0`, expected usize"},
      {"null", "invalid type: null, expected usize"},
      {"\"3\"", "invalid type: string \"3\", expected usize"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = SizeCodec::read(*parse_value(c.text));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), c.expected);
  }
  EXPECT_EQ(Sizes::read(*parse_value("[4,0]")), (std::vector<uint64_t>{4, 0}));
  EXPECT_EQ(Sizes::read(*parse_value("[4,-2]")).error().text(),
            "invalid value: integer `-2`, expected usize");
  // A plain uint64_t refuses the same negative number but calls its type u64; only the name in the
  // message sets it apart from SizeCodec.
  EXPECT_EQ(text_failure<uint64_t>("-1"),
            "invalid value: integer `-1`, expected u64 at line 1 column 2");
  EXPECT_EQ(value_failure<uint64_t>("-1"), "invalid value: integer `-1`, expected u64");
}

}  // namespace
}  // namespace vc
