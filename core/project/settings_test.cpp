/*
 * Checks how the project settings are read from JSON and written back. Failures are compared as
 * whole texts with line and column, so a change in wording or in the point of detection shows up
 * here. Typed tests run the same tables over the five on/off types through read_json_text, while
 * the plain tests call the named entry functions. The outcome helper turns a result into a string,
 * "ok" for a successful read.
 */
#include "core/project/settings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/project/project_testing.h"

namespace vc {
namespace {

using project_testing::outcome;

// Puts depth opening brackets before as many closing ones, so 2 gives [[]]. The depth must not be
// negative, since the cast would turn it into a huge size.
std::string nested_arrays(int depth) {
  return std::string(static_cast<size_t>(depth), '[') +
         std::string(static_cast<size_t>(depth), ']');
}

// The five on/off types share one form and differ only in the type name.
template <class E>
class OnOffSettingTest : public ::testing::Test {};
using OnOffTypes = ::testing::Types<FpsClampSetting, BurnInSetting, CleanupSetting, RoomEchoSetting,
                                    AudioConformanceSetting>;
// Must stand before the first TYPED_TEST of the suite; each typed test then runs once per listed
// type.
TYPED_TEST_SUITE(OnOffSettingTest, OnOffTypes);

// The rows put other members before and after the tag and use the array form, whose first element
// is the mode. The repeated "level" is accepted, because only a second "mode" counts as a
// duplicate.
TYPED_TEST(OnOffSettingTest, ReadsTheModeWhereverItStands) {
  using E = TypeParam;
  const struct {
    std::string_view text;
    E expected;
  } cases[] = {
      {R"({"mode":"on"})", E::On},
      {" { \"mode\" : \"off\" }\n", E::Off},
      {R"({"enabled":true,"mode":"on"})", E::On},
      {R"({"mode":"on","level":[1,2,{"x":null}],"level":0})", E::On},
      {R"(["off"])", E::Off},
  };
  for (const auto& c : cases) {
    auto read = read_json_text<E>(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().text();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

// Columns count from 1: in {"mode":"auto"} the closing quote of the value is character 14. With
// "x" followed by a second "mode", the bad name at column 11 is reported and the duplicate is not
// reached. In ["on",tru] the syntax error comes before the length failure, whose own text has no
// position.
TYPED_TEST(OnOffSettingTest, RefusesWithTheExactTexts) {
  using E = TypeParam;
  // Needed only by the rows for a bare string and a bare boolean; the other texts are the same for
  // all five types.
  const std::string type(on_off_type_name(E{}));
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {R"({"mode":"auto"})", "unknown variant `auto`, expected `off` or `on` at line 1 column 14"},
      {R"({"mode":"On"})", "unknown variant `On`, expected `off` or `on` at line 1 column 12"},
      {R"({"mode":"ON"})", "unknown variant `ON`, expected `off` or `on` at line 1 column 12"},
      {"{}", "missing field `mode` at line 1 column 2"},
      {R"({"mode":"on","mode":"on"})", "duplicate field `mode` at line 1 column 19"},
      {R"({"mode":"x","mode":"on"})",
       "unknown variant `x`, expected `off` or `on` at line 1 column 11"},
      {R"({"mode":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"({"mode":1})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {"[]", "missing field `mode` at line 1 column 2"},
      {R"(["on",true])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["on",tru])", "expected ident at line 1 column 10"},
      {R"("on")", "invalid type: string \"on\", expected internally tagged enum " + type +
                      " at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum " + type +
                   " at line 1 column 4"},
      {R"({"mode":"on"} x)", "trailing characters at line 1 column 15"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_json_text<E>(c.text)), c.expected) << c.text;
}

TYPED_TEST(OnOffSettingTest, WritesTheModeAlone) {
  using E = TypeParam;
  for (E value : {E::Off, E::On}) {
    std::string text;
    serialize_on_off_mode(value, text);
    EXPECT_EQ(text, value == E::On ? R"({"mode":"on"})" : R"({"mode":"off"})");
    auto again = read_json_text<E>(text);
    ASSERT_TRUE(again);
    std::string rewritten;
    serialize_on_off_mode(*again, rewritten);
    EXPECT_EQ(rewritten, text);
  }
}

// The other members are buffered, so they count towards the nesting limit.
TEST(OnOffSetting, OtherMembersCountTowardsTheNestingLimit) {
  // The outer object is one level, so 126 arrays make 127 levels and pass, while 127 arrays make
  // 128 and fail. The text before the arrays has 17 characters, which puts the 127th bracket at
  // column 144.
  const auto with_member = [](int depth) {
    return R"({"mode":"on","x":)" + nested_arrays(depth) + "}";
  };
  EXPECT_EQ(outcome(room_echo_setting_from_json_text(with_member(126))), "ok");
  EXPECT_EQ(outcome(room_echo_setting_from_json_text(with_member(127))),
            "recursion limit exceeded at line 1 column 144");
}

// A bare 1 is neither object nor array, so it brings out the failure text that holds the type name
// and shows which type each entry function reads.
TEST(OnOffSetting, EachEntryNamesItsType) {
  const struct {
    std::string outcome;
    std::string_view type;
  } cases[] = {
      {outcome(fps_clamp_setting_from_json_text("1")), "FpsClampSetting"},
      {outcome(burn_in_setting_from_json_text("1")), "BurnInSetting"},
      {outcome(cleanup_setting_from_json_text("1")), "CleanupSetting"},
      {outcome(room_echo_setting_from_json_text("1")), "RoomEchoSetting"},
      {outcome(audio_conformance_setting_from_json_text("1")), "AudioConformanceSetting"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.outcome, fmt::format("invalid type: integer `1`, expected internally tagged enum "
                                     "{} at line 1 column 1",
                                     c.type));
  }
}

// A name may also be the single key of an object whose value is null. Each value read is written
// and read again, so the names must work in both directions.
TEST(DeliverableModeSetting, ReadsNamesAndTheObjectForm) {
  const struct {
    std::string_view text;
    DeliverableMode expected;
  } cases[] = {
      {R"("podcast")", DeliverableMode::Podcast},
      {R"("longform")", DeliverableMode::Longform},
      {R"( "shortform" )", DeliverableMode::Shortform},
      {R"({"shortform":null})", DeliverableMode::Shortform},
  };
  for (const auto& c : cases) {
    auto read = deliverable_mode_from_json_text(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().text();
    EXPECT_EQ(*read, c.expected);
    EXPECT_EQ(read_json_text<DeliverableMode>(to_json_text(*read)), *read);
  }
  EXPECT_EQ(to_json_text(DeliverableMode::Podcast), R"("podcast")");
}

// Names must match exactly, so a capital letter or a hyphen is enough to be refused. A number or
// null fails at its first character.
TEST(DeliverableModeSetting, RefusesWithTheExactTexts) {
  constexpr std::string_view kNames = "expected one of `podcast`, `longform`, `shortform`";
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {R"("Podcast")", fmt::format("unknown variant `Podcast`, {} at line 1 column 9", kNames)},
      {R"("long-form")",
       fmt::format("unknown variant `long-form`, {} at line 1 column 11", kNames)},
      {R"("")", fmt::format("unknown variant ``, {} at line 1 column 2", kNames)},
      {R"({"shortform":1})", "invalid type: integer `1`, expected unit at line 1 column 14"},
      {"2", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(deliverable_mode_from_json_text(c.text)), c.expected) << c.text;
  }
}

TEST(FramePresetSetting, ReadsAndRefusesNames) {
  EXPECT_EQ(frame_preset_from_json_text(R"("vertical916")"), FramePreset::Vertical916);
  EXPECT_EQ(frame_preset_from_json_text(R"("square11")"), FramePreset::Square11);
  EXPECT_EQ(to_json_text(FramePreset::Square11), R"("square11")");
  EXPECT_EQ(outcome(frame_preset_from_json_text(R"("square")")),
            "unknown variant `square`, expected `vertical916` or `square11` at line 1 column 8");
  EXPECT_EQ(outcome(frame_preset_from_json_text(R"("vertical_916")")),
            "unknown variant `vertical_916`, expected `vertical916` or `square11` at line 1 column "
            "14");
}

// In the array form the members go by position, code then origin; in the object form their order
// is free and unknown members are passed over. An empty code is accepted.
TEST(ProjectLanguageSetting, ReadsBothForms) {
  const struct {
    std::string_view text;
    ProjectLanguage expected;
  } cases[] = {
      {R"({"code":"en","origin":"detected"})", {"en", LanguageOrigin::Detected}},
      {R"({"origin":"explicit","code":"fr","extra":0})", {"fr", LanguageOrigin::Explicit}},
      {R"(["de","explicit"])", {"de", LanguageOrigin::Explicit}},
      {R"({"code":"","origin":{"detected":null}})", {"", LanguageOrigin::Detected}},
  };
  for (const auto& c : cases) {
    auto read = project_language_from_json_text(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().text();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

// With both members missing the failure names "code", the first field of the record.
TEST(ProjectLanguageSetting, RefusesWithTheExactTexts) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {R"({"code":"en"})", "missing field `origin` at line 1 column 13"},
      {R"({"origin":"detected"})", "missing field `code` at line 1 column 21"},
      {"{}", "missing field `code` at line 1 column 2"},
      {R"(["en"])",
       "invalid length 1, expected struct ProjectLanguage with 2 elements at line 1 "
       "column 6"},
      {R"({"code":"en","origin":"auto"})",
       "unknown variant `auto`, expected `detected` or `explicit` at line 1 column 28"},
      {R"({"code":null,"origin":"detected"})",
       "invalid type: null, expected a string at line 1 column 12"},
      {R"({"code":"en","code":"fr","origin":"detected"})",
       "duplicate field `code` at line 1 column 19"},
      {"5", "invalid type: integer `5`, expected struct ProjectLanguage at line 1 column 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(project_language_from_json_text(c.text)), c.expected) << c.text;
  }
}

// Members passed over here are not held to the nesting limit that on/off settings have: 1000
// levels are fine. "origin" stands after the deep member, so the reader must find its exact end to
// succeed.
TEST(ProjectLanguageSetting, PassedOverMembersMayNestDeeply) {
  const std::string text =
      R"({"code":"en","deep":)" + nested_arrays(1000) + R"(,"origin":"detected"})";
  EXPECT_EQ(outcome(project_language_from_json_text(text)), "ok");
}

// The quote inside the code makes the round trip cover escaping as well as member order.
TEST(ProjectLanguageSetting, WritesCodeThenOriginAndReadsBack) {
  const ProjectLanguage language{"e\"n", LanguageOrigin::Explicit};
  const std::string text = to_json_text(language);
  EXPECT_EQ(text, R"({"code":"e\"n","origin":"explicit"})");
  EXPECT_EQ(project_language_from_json_text(text), language);
}

}  // namespace
}  // namespace vc
