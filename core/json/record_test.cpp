/*
 * Checks JSON reading and writing of records, choices, tagged choices and maps with integer keys
 * against exact output and exact failure texts. The types at the top are described by json_record,
 * json_tagged and json_choice functions, which the readers and writers take as their only
 * knowledge of a type's fields and names. The tests send the same JSON through up to three
 * sources: text, buffered content and a value tree. Failure texts from text usually end in a line
 * and column, while those from the other two have none, so the expected strings differ by source.
 */
#include "core/json/record.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json_testing.h"
#include "core/json/tagged.h"
#include "core/json/values.h"

namespace vc {
namespace {

// A record with every field kind: required, optional written as null,
// optional left out, and two defaulted fields before a required one.
struct Sample {
  int64_t id = 0;
  std::optional<std::string> note;
  std::optional<uint32_t> lane;
  // The initializer differs from the described default of true, so a true in a result that lacked
  // the member can only have come from the description.
  bool enabled = false;
  std::vector<int64_t> words;
  double gain = 0;
  bool operator==(const Sample&) const = default;
};

template <class = void>
auto json_record(RecordTag<Sample>) {
  // This order is the order of written members and the position of each value in the array form,
  // so moving a field changes both the output and the expected lengths below.
  return record<Sample>("Sample", field("id", &Sample::id), field("note", &Sample::note),
                        field("lane", &Sample::lane, Absent::Omit),
                        defaulted_field("enabled", &Sample::enabled, true),
                        defaulted_field("words", &Sample::words, {}), field("gain", &Sample::gain));
}

struct Heal {
  Rational at;
};
struct Rename {
  int64_t id = 0;
  std::string title;
};
struct Holder {
  std::string name;
  // The same type as TestCommand, so the json_tagged description below serves this member too.
  std::variant<Heal, Rename> command;
};
using TestCommand = std::variant<Heal, Rename>;

template <class = void>
constexpr auto json_record(RecordTag<Heal>) {
  return record<Heal>("Heal", field("at", &Heal::at));
}
template <class = void>
constexpr auto json_record(RecordTag<Rename>) {
  return record<Rename>("Rename", field("id", &Rename::id), field("title", &Rename::title));
}
// The entries follow the variant's order: Heal is position 0 and Rename is position 1. Heal's tag
// is written "HealAt", while Rename gives no wire name and so uses its own. Failure texts mix the
// two: a wrong tag lists wire names, a wrong length says TestCommand::Rename.
constexpr auto json_tagged(TaggedTag<TestCommand>) {
  return tagged<TestCommand>("TestCommand", "kind", {{"Heal", "HealAt"}, {"Rename"}});
}
template <class = void>
constexpr auto json_record(RecordTag<Holder>) {
  return record<Holder>("Holder", field("name", &Holder::name), field("command", &Holder::command));
}

// Records nest, and an 8-bit field takes any integer that fits.
struct Anchor {
  Rational x;
  Rational y;
  bool operator==(const Anchor&) const = default;
};
struct Zoom {
  uint8_t percent = 0;
  Anchor anchor;
  bool operator==(const Zoom&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<Anchor>) {
  return record<Anchor>("Anchor", field("x", &Anchor::x), field("y", &Anchor::y));
}
template <class = void>
constexpr auto json_record(RecordTag<Zoom>) {
  return record<Zoom>("Zoom", field("percent", &Zoom::percent), field("anchor", &Zoom::anchor));
}

enum class Kind { Crossfade };
enum class Cut { Disable, Remove, Keep };
constexpr auto json_choice(ChoiceTag<Kind>) {
  return choice<Kind>("crossfade");
}
constexpr auto json_choice(ChoiceTag<Cut>) {
  return choice<Cut>("disable", "remove", "keep");
}

using JsonCase = json_testing::Case;
using json_testing::content_failure;
using json_testing::text_failure;

TEST(Record, WritesDeclarationOrderWithNullOrOmittedAbsence) {
  Sample sample{7, std::nullopt, std::nullopt, true, {1, 2}, 0.5};
  EXPECT_EQ(to_json_text(sample),
            R"({"id":7,"note":null,"enabled":true,"words":[1,2],"gain":0.5})");
  // Once set, "lane" appears in its declared place between "note" and "enabled"; before, it was
  // left out while "note" was written as null.
  sample.note = "hi";
  sample.lane = 3;
  EXPECT_EQ(to_json_text(sample),
            R"({"id":7,"note":"hi","lane":3,"enabled":true,"words":[1,2],"gain":0.5})");
  // Direct conversion to a tree and a round trip through text must give equal trees, including
  // which absent fields are left out.
  EXPECT_EQ(to_value(sample), *parse_value(to_json_text(sample)));
}

TEST(Record, FillsDefaultsAndAbsentOptionals) {
  // The integer 2 is accepted for the double "gain", and the members come out of declaration
  // order.
  const Sample expected{7, std::nullopt, std::nullopt, true, {}, 2.0};
  EXPECT_EQ(read_json_text<Sample>(R"({"gain":2,"id":7})"), expected);
  // A null is read as absence for "lane" too, although writing would omit that member.
  EXPECT_EQ(read_json_text<Sample>(R"({"gain":2,"id":7,"note":null,"lane":null})"), expected);
  EXPECT_EQ(read_content<Sample>(*parse_content(R"({"gain":2,"id":7})")), expected);
  // A default is taken only for a missing member: null is read by the field's kind.
  EXPECT_EQ(text_failure<Sample>(R"({"id":7,"gain":2,"enabled":null})"),
            "invalid type: null, expected a boolean at line 1 column 31");
  // "gain" is missing as well, but the wrong type of "note" is met first; missing fields are
  // reported only at the closing brace, as the next case shows with column 8.
  EXPECT_EQ(text_failure<Sample>(R"({"id":7,"note":5})"),
            "invalid type: integer `5`, expected a string at line 1 column 16");
  EXPECT_EQ(text_failure<Sample>(R"({"id":7})"), "missing field `gain` at line 1 column 8");
}

TEST(Record, ArrayFormCountsTheFirstFieldWithoutDefault) {
  EXPECT_EQ(read_json_text<Sample>(R"([7,null,null,false,[4],1.5])"),
            (Sample{7, std::nullopt, std::nullopt, false, {4}, 1.5}));
  // Optional fields need their element; the defaults of "enabled" and
  // "words" do not save "gain".
  const JsonCase cases[] = {
      {"[7,null]", "invalid length 2, expected struct Sample with 6 elements at line 1 column 8"},
      {"[7,null,null]",
       "invalid length 5, expected struct Sample with 6 elements at line 1 column 13"},
      {"[7,null,null,true,[],1,2]", "trailing characters at line 1 column 24"},
  };
  // The reported length is the index of the first field that cannot be filled, not the number of
  // elements given. "[7,null]" stops at "lane", index 2. "[7,null,null]" gets past "enabled" and
  // "words" by their defaults and stops at "gain", index 5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_failure<Sample>(c.text), c.expected);
  }
  EXPECT_EQ(content_failure<Sample>("[7,null,null]"),
            "invalid length 5, expected struct Sample with 6 elements");
  // Buffered content knows its full size, so one element too many is reported as length 7. The
  // text reader stops at the seventh element instead and calls it trailing characters.
  EXPECT_EQ(content_failure<Sample>("[7,null,null,true,[],1,2]"),
            "invalid length 7, expected 6 elements in sequence");
  EXPECT_EQ(content_failure<Heal>("[[1,2],3]"), "invalid length 2, expected 1 element in sequence");
  EXPECT_EQ(text_failure<Heal>("[]"),
            "invalid length 0, expected struct Heal with 1 element at line 1 column 2");
}

TEST(Record, NestsRecordsAndChecksIntegerRanges) {
  const Zoom zoom{10, {{1, 2}, {1, 2}}};
  const std::string text = to_json_text(zoom);
  EXPECT_EQ(text, R"({"percent":10,"anchor":{"x":{"num":1,"den":2},"y":{"num":1,"den":2}}})");
  EXPECT_EQ(read_json_text<Zoom>(text), zoom);
  // Each nested record picks its own form: here an array holds an array, which holds one array and
  // one object with its keys reversed.
  EXPECT_EQ(read_json_text<Zoom>(R"([0,[[3,2],{"den":1,"num":0}]])"), (Zoom{0, {{3, 2}, {0, 1}}}));
  // 255 is the largest value the 8-bit field takes; 300 and -1 below fall outside on either side.
  EXPECT_EQ(read_json_text<Zoom>(R"({"anchor":{"y":[0,1],"x":[9,1]},"percent":255})"),
            (Zoom{255, {{9, 1}, {0, 1}}}));
  // A range failure points at the last digit of the number: 300 fills columns 12 to 14. A short
  // nested array points at its own closing bracket and names Anchor, not Zoom.
  const JsonCase cases[] = {
      {R"({"percent":300,"anchor":[[0,1],[0,1]]})",
       "invalid value: integer `300`, expected u8 at line 1 column 14"},
      {R"({"percent":-1,"anchor":[[0,1],[0,1]]})",
       "invalid value: integer `-1`, expected u8 at line 1 column 13"},
      {R"({"percent":5,"anchor":[[0,1]]})",
       "invalid length 1, expected struct Anchor with 2 elements at line 1 column 29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_failure<Zoom>(c.text), c.expected);
  }
  // An optional record reads null as absent; "ok" is the helper's answer when reading succeeds.
  EXPECT_EQ(content_failure<std::optional<Zoom>>("null"), "ok");
  EXPECT_EQ(to_json_text(std::optional<Zoom>()), "null");
}

TEST(Choice, ListsItsNamesInUnknownVariantTexts) {
  // The wording depends on how many names there are: a single name stands alone, two are joined by
  // "or" as in the tag tests below, and three or more follow "one of".
  EXPECT_EQ(text_failure<Kind>("\"fade\""),
            "unknown variant `fade`, expected `crossfade` at line 1 column 6");
  EXPECT_EQ(content_failure<Cut>("\"cut\""),
            "unknown variant `cut`, expected one of `disable`, `remove`, `keep`");
  // Buffered content may also give a choice as an object whose key is the name, here with an empty
  // object as its value.
  EXPECT_EQ(read_content<Cut>(*parse_content("{\"keep\":{}}")), Cut::Keep);
  EXPECT_EQ(to_json_text(Cut::Remove), "\"remove\"");
}

// A hashed table finds what the name-by-name search finds: prefixes apart,
// long names alike in their first eight bytes, the first of repeated names,
// and the same refusal in declaration order.
TEST(Choice, HashedTableMatchesTheNameByNameSearch) {
  // "b" stands at 1 and 5, and a lookup must give 1. The empty name is an ordinary entry that must
  // be found.
  static constexpr std::array<std::string_view, 8> kNames = {
      "seek", "b", "seekTo", "", "a", "b", "getLoudnessPreset", "getLoudnessSetting"};
  static constexpr auto kSlots = name_slots(kNames);
  // The explicit length keeps the trailing NUL; without it the view would end early and test
  // "seek" a second time. The five-byte name must not match "seek".
  const std::string_view seek_and_nul("seek\0", 5);
  // The misses lie close to real names: "see" and "seekT" are cut short, "getLoudn" is exactly the
  // eight bytes the long names share, and "getLoudnessPresez" differs from a real name only in its
  // last byte.
  const std::array<std::string_view, 16> looked_up = {"seek",
                                                      "b",
                                                      "seekTo",
                                                      "",
                                                      "a",
                                                      "see",
                                                      "seekT",
                                                      "c",
                                                      "B",
                                                      "getLoudnessPreset",
                                                      "getLoudnessSetting",
                                                      "getLoudn",
                                                      "getLoudnessPresets",
                                                      "getLoudnessPresez",
                                                      "getLoudnessSettinh",
                                                      seek_and_nul};
  for (std::string_view name : looked_up) {
    SCOPED_TRACE(name);
    const auto hashed = match_name(name, NameTable(kNames, kSlots));
    const auto linear = match_name(name, NameTable(kNames));
    // This must end the test on a mismatch, since the branch below dereferences or asks for the
    // error of both results after looking at only one.
    ASSERT_EQ(hashed.has_value(), linear.has_value());
    if (hashed) {
      EXPECT_EQ(*hashed, *linear);
    } else {
      EXPECT_EQ(hashed.error().message, linear.error().message);
    }
  }
  // The refusal lists the table as declared, with the repeated "b" and the empty name kept.
  EXPECT_EQ(match_name("c", NameTable(kNames, kSlots)).error().message,
            "unknown variant `c`, expected one of `seek`, `b`, `seekTo`, ``, `a`, `b`, "
            "`getLoudnessPreset`, `getLoudnessSetting`");
}

TEST(TaggedChoice, ReadsTheTagAnywhereOrFirst) {
  // The tag comes first, last, as an array's first element, and between members. The last text
  // also has a "note" that Rename does not describe, which is ignored.
  for (std::string_view text :
       {R"({"kind":"Rename","id":4,"title":"x"})", R"({"id":4,"title":"x","kind":"Rename"})",
        R"(["Rename",4,"x"])", R"({"title":"x","kind":"Rename","note":[1,{}],"id":4})"}) {
    SCOPED_TRACE(text);
    auto from_text = read_json_text<TestCommand>(text);
    ASSERT_TRUE(from_text) << from_text.error().text();
    EXPECT_EQ(std::get<Rename>(*from_text).title, "x");
    EXPECT_TRUE(read_content<TestCommand>(*parse_content(text)));
    EXPECT_TRUE(read_value<TestCommand>(*parse_value(text)));
  }
  // Buffered content and value trees also take the variant's position.
  EXPECT_EQ(read_content<TestCommand>(*parse_content(R"({"kind":1,"id":4,"title":"x"})"))->index(),
            1u);
  // In the array form the tag is the first element, so 0 selects Heal and [1,2] is its "at".
  EXPECT_EQ(read_value<TestCommand>(*parse_value(R"([0,[1,2]])"))->index(), 0u);
  // A value tree keeps the later of repeated keys, so the later tag wins.
  auto tree = parse_value(R"({"kind":"Rename","at":[1,2],"kind":"HealAt"})");
  EXPECT_TRUE(identical(std::get<Heal>(*read_value<TestCommand>(*tree)).at, Rational{1, 2}));
}

TEST(TaggedChoice, RefusesFromBufferedContent) {
  // With two alternatives, position 2 is an unsigned integer out of range and gets the range text,
  // while -1 and 1.0 are the wrong kind. Array lengths leave out the tag, so ["Rename",7] has
  // length 1. Elements are read before surplus ones are counted: the string "7" is refused
  // although an extra 8 follows.
  const JsonCase cases[] = {
      {R"({"kind":2})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"kind":["HealAt"]})", "invalid type: sequence, expected variant identifier"},
      {R"({"kind":"healAt"})", "unknown variant `healAt`, expected `HealAt` or `Rename`"},
      {R"({"Kind":"HealAt"})", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {R"({"kind":"HealAt","kind":"HealAt","at":[1,2]})", "duplicate field `kind`"},
      {"5", "invalid type: integer `5`, expected internally tagged enum TestCommand"},
      {"\"HealAt\"",
       "invalid type: string \"HealAt\", expected internally tagged enum TestCommand"},
      {R"({"kind":"HealAt"})", "missing field `at`"},
      {R"(["Rename",7])",
       "invalid length 1, expected struct variant TestCommand::Rename with 2 elements"},
      {R"(["Rename",7,"x",8])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["Rename","7","x",8])", "invalid type: string \"7\", expected i64"},
      {R"({"kind":"HealAt","at":5})", "invalid type: integer `5`, expected struct Rational"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(content_failure<TestCommand>(c.text), c.expected);
  }
}

TEST(TaggedChoice, FromTextTheTagIsAStringAndFieldFailuresHaveNoPosition) {
  // A numeric tag is refused here even when it is a valid position. A repeated tag is refused as
  // soon as its key is read, at column 23, before its value is looked at.
  const JsonCase cases[] = {
      {R"({"kind":1,"id":4})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"kind":"Nope"})",
       "unknown variant `Nope`, expected `HealAt` or `Rename` at line 1 column 14"},
      {R"({"id":4})", "missing field `kind` at line 1 column 8"},
      {R"({"kind":"Rename","kind":"Rename"})", "duplicate field `kind` at line 1 column 23"},
      {"[]", "missing field `kind` at line 1 column 2"},
      {"true",
       "invalid type: boolean `true`, expected internally tagged enum TestCommand at line 1 column "
       "4"},
      // The variant's fields are read from buffered content: no position.
      {R"({"kind":"Rename","id":4})", "missing field `title`"},
      {R"(["Rename",4])",
       "invalid length 1, expected struct variant TestCommand::Rename with 2 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_failure<TestCommand>(c.text), c.expected);
  }
  // Inside a record read from text, such a failure takes the position where
  // that record's reading stopped.
  EXPECT_EQ(text_failure<Holder>(R"({"command":{"kind":"Rename","id":4},"name":"n"})"),
            "missing field `title` at line 1 column 35");
}

TEST(TaggedChoice, BuffersOtherMembersUnderTheNestingLimit) {
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  // A plain record skips an unknown member without counting its depth, so 1000 nested arrays pass.
  EXPECT_EQ(text_failure<Rational>(R"({"num":1,"den":2,"x":)" + deep + "}"), "ok");
  // A tagged choice buffers unknown members as well, so the limit applies to "x". The first
  // bracket is at column 33 and the object itself is one level, so the bracket at column 159 is
  // the 127th and opens level 128, which is refused.
  EXPECT_EQ(text_failure<TestCommand>(R"({"kind":"HealAt","at":[1,2],"x":)" + deep + "}"),
            "recursion limit exceeded at line 1 column 159");
}

TEST(TaggedChoice, WritesTheTagFirst) {
  const TestCommand command = Rename{4, "x"};
  EXPECT_EQ(to_json_text(command), R"({"kind":"Rename","id":4,"title":"x"})");
  // The tag written is the wire name "HealAt", not "Heal".
  EXPECT_EQ(to_json_text(TestCommand(Heal{{1, 2}})), R"({"kind":"HealAt","at":{"num":1,"den":2}})");
  EXPECT_EQ(to_value(command), *parse_value(to_json_text(command)));
}

TEST(IdMap, ReadsDecimalKeysAndKeepsTheLaterRepeat) {
  using Map = std::map<int64_t, std::string>;
  // The repeated key 12 ends with "c", the later value.
  EXPECT_EQ(read_json_text<Map>(R"({"12":"a","-3":"b","12":"c"})"), (Map{{-3, "b"}, {12, "c"}}));
  EXPECT_EQ(read_content<Map>(*parse_content(R"({"12":"a","7":"b"})")), (Map{{7, "b"}, {12, "a"}}));
  // Keys are written in numeric order, so 7 precedes 12, although as strings "12" would sort
  // first.
  EXPECT_EQ(to_json_text(Map{{12, "c"}, {7, "b"}}), R"({"7":"b","12":"c"})");
  EXPECT_EQ(to_value(Map{{12, "c"}, {7, "b"}}), *parse_value(R"({"7":"b","12":"c"})"));

  // The key is parsed as a number inside its quotes. "1x" therefore reads 1 and then fails at
  // column 4 for want of the closing quote, while "x", an empty key and a leading space fail
  // before any number begins.
  const JsonCase cases[] = {
      {R"({"x":1})", "invalid value: expected key to be a number in quotes at line 1 column 3"},
      {R"({"":1})", "invalid value: expected key to be a number in quotes at line 1 column 3"},
      {R"({" 1":1})", "invalid value: expected key to be a number in quotes at line 1 column 3"},
      {R"({"1x":"a"})", "expected `\"` at line 1 column 4"},
      {R"({"1.5":"a"})", "invalid type: floating point `1.5`, expected i64 at line 1 column 5"},
      {R"({"1":"a",})", "trailing comma at line 1 column 10"},
      {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_failure<Map>(c.text), c.expected);
  }
  EXPECT_EQ(content_failure<Map>(R"({"1x":"a"})"), "expected `\"`");
  EXPECT_EQ(content_failure<Map>(R"({"x":"a"})"),
            "invalid value: expected key to be a number in quotes");
}

TEST(ValueTreeReading, FollowsTheBufferedContentRules) {
  EXPECT_EQ(read_value<Sample>(*parse_value(R"({"gain":1,"id":2})")),
            (Sample{2, std::nullopt, std::nullopt, true, {}, 1.0}));
  // Both members are wrong, so the text shows which is read first.
  EXPECT_EQ(read_value<Sample>(*parse_value(R"({"gain":"1","id":2.0})")).error().text(),
            "invalid type: string \"1\", expected f64");  // "gain" sorts first
  // 4294967296 is one more than the largest 32-bit unsigned value.
  EXPECT_EQ(read_value<uint32_t>(Value(uint64_t{4294967296})).error().text(),
            "invalid value: integer `4294967296`, expected u32");
  // A floating point number is refused for an integer even when it is whole, but the integer 2 is
  // accepted for a double below.
  EXPECT_EQ(read_value<uint32_t>(Value(7.0)).error().text(),
            "invalid type: floating point `7.0`, expected u32");
  EXPECT_EQ(read_value<double>(Value(2)), 2.0);
  EXPECT_EQ(read_value<bool>(Value(1)).error().text(),
            "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(read_value<std::string>(Value()).error().text(),
            "invalid type: null, expected a string");
}

}  // namespace
}  // namespace vc
