/*
 * Pins down the JSON forms of the loudness variants, the exact error texts and the limits of a
 * custom pair. The written and check helpers turn a result into one string, so success and refusal
 * can be compared in the same way. The table tests go through rows of input and expected outcome.
 * Error texts are compared whole, positions included, so a change of wording in the JSON reader
 * shows up here too.
 */
#include "core/project/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "core/project/project_testing.h"

namespace vc {
namespace {

using project_testing::outcome;

// Gives the JSON text, or the refusal behind a prefix that no JSON text starts with. Callers name
// the variant, as in LoudnessTarget(CustomLoudness{-20, -2}), because a bare CustomLoudness
// converts to both variants and the overloads would be ambiguous.
std::string written(const LoudnessTarget& target) {
  std::string out;
  auto result = serialize_loudness_target(target, out);
  return result ? out : "refused: " + result.error();
}

std::string written(const LoudnessSetting& setting) {
  std::string out;
  auto result = serialize_loudness_setting(setting, out);
  return result ? out : "refused: " + result.error();
}

std::string check(const LoudnessTarget& target) {
  auto result = validate_loudness_target(target);
  return result ? "ok" : result.error();
}

std::string check(const LoudnessSetting& setting) {
  auto result = validate_loudness_setting(setting);
  return result ? "ok" : result.error();
}

TEST(LoudnessTargetDocument, ReadsPresetsAndCustomPairs) {
  const struct {
    std::string_view text;
    LoudnessTarget expected;
  } cases[] = {
      {R"({"preset":"social"})", SocialLoudness{}},
      {R"({"lufs":-20,"preset":"custom"})", CustomLoudness{-20, -1.0}},
      {R"({"preset":"custom","lufs":-20.5,"ceiling_dbtp":-2,"note":[1]})",
       CustomLoudness{-20.5, -2}},
      {R"({"preset":"podcast","lufs":-30,"ceiling_dbtp":9})", PodcastLoudness{}},
      {R"({"preset":"youtube","lufs":"x","lufs":null})", YoutubeLoudness{}},
      {R"(["custom",-20,-2])", CustomLoudness{-20, -2}},
      {R"(["custom",-20])", CustomLoudness{-20, -1.0}},
      {R"(["podcast"])", PodcastLoudness{}},
  };
  for (const auto& c : cases) {
    auto read = loudness_target_from_json_text(c.text);
    // Stops the test on a failed read, since the next line dereferences the result.
    ASSERT_TRUE(read) << c.text << ": " << read.error().text();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

// Faults in the tag or the document carry a position; faults in the custom members do not. Column
// 19 for YouTube is the closing quote of the value, and column 27 is that of the second preset
// key. The lengths count what follows the tag, so an array holding just the tag has length 0 and
// one with three numbers after it has length 3.
TEST(LoudnessTargetDocument, RefusesWithTheExactTexts) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {R"(["custom"])",
       "invalid length 0, expected struct variant LoudnessTarget::Custom with 2 elements"},
      {R"(["custom",-20,-2,0])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"preset":"YouTube"})",
       "unknown variant `YouTube`, expected one of `podcast`, `youtube`, `social`, `custom` at "
       "line 1 column 19"},
      {R"({"preset":"custom","ceiling_dbtp":-2})", "missing field `lufs`"},
      {R"({"preset":"custom","lufs":-16,"lufs":-17})", "duplicate field `lufs`"},
      {R"({"preset":"custom","preset":"custom"})", "duplicate field `preset` at line 1 column 27"},
      {R"({"lufs":-16})", "missing field `preset` at line 1 column 12"},
      {R"("podcast")",
       "invalid type: string \"podcast\", expected internally tagged enum LoudnessTarget at line 1 "
       "column 9"},
      {R"({"preset":"social"}])", "trailing characters at line 1 column 20"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(loudness_target_from_json_text(c.text)), c.expected) << c.text;
  }
}

TEST(LoudnessSettingDocument, ReadsAndRefuses) {
  // Comparing the whole result with a variant is false when the read failed, so no separate check
  // is needed.
  EXPECT_EQ(loudness_setting_from_json_text(R"({"mode":"custom","lufs":-16})"),
            LoudnessSetting(CustomLoudness{-16, -1.0}));
  EXPECT_EQ(loudness_setting_from_json_text(R"(["auto"])"), LoudnessSetting(LoudnessAuto{}));
  EXPECT_EQ(loudness_setting_from_json_text(R"({"mode":"off"})"), LoudnessSetting(LoudnessOff{}));

  // The ceiling may be left out but not null, and a number in quotes is not taken as a number. An
  // empty array is refused for its missing tag at column 2, its closing bracket.
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {R"({"mode":"custom","ceiling_dbtp":-2})", "missing field `lufs`"},
      {R"({"mode":"custom","lufs":"-16"})", "invalid type: string \"-16\", expected f64"},
      {R"({"mode":"custom","lufs":-16,"ceiling_dbtp":null})", "invalid type: null, expected f64"},
      {R"(["auto",1])", "invalid length 1, expected 0 elements in sequence"},
      {"[]", "missing field `mode` at line 1 column 2"},
      {R"({"mode":"on"})",
       "unknown variant `on`, expected one of `off`, `auto`, `custom` at line 1 column 12"},
      {R"(["custom"])",
       "invalid length 0, expected struct variant LoudnessSetting::Custom with 2 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(loudness_setting_from_json_text(c.text)), c.expected) << c.text;
  }
}

TEST(LoudnessDocuments, WriteTagFirstAndCeilingAlways) {
  EXPECT_EQ(written(LoudnessTarget(PodcastLoudness{})), R"({"preset":"podcast"})");
  EXPECT_EQ(written(LoudnessTarget(YoutubeLoudness{})), R"({"preset":"youtube"})");
  EXPECT_EQ(written(LoudnessTarget(SocialLoudness{})), R"({"preset":"social"})");
  EXPECT_EQ(written(LoudnessTarget(CustomLoudness{-20, -2})),
            R"({"preset":"custom","lufs":-20.0,"ceiling_dbtp":-2.0})");
  EXPECT_EQ(written(LoudnessSetting(LoudnessOff{})), R"({"mode":"off"})");
  EXPECT_EQ(written(LoudnessSetting(LoudnessAuto{})), R"({"mode":"auto"})");

  // The ceiling was absent from the text read, yet it is written back as -1.0. Whole numbers gain
  // a .0 in JSON, unlike in the messages.
  auto read = loudness_setting_from_json_text(R"({"mode":"custom","lufs":-16})");
  ASSERT_TRUE(read);
  EXPECT_EQ(written(*read), R"({"mode":"custom","lufs":-16.0,"ceiling_dbtp":-1.0})");
}

// Null would be written for these, and the reader would then refuse the project.
TEST(LoudnessDocuments, NonFinitePairsAreNotWritten) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(written(LoudnessSetting(CustomLoudness{kNan, -1})),
            "refused: custom loudness target must be within -24..=-9 LUFS, got NaN");
  EXPECT_EQ(written(LoudnessTarget(CustomLoudness{-16, -kInf})),
            "refused: custom true-peak ceiling must be within -6..=0 dBTP, got -inf");
  // Text already in the string shows that a refusal appends nothing, not even an opening brace.
  std::string out = "kept";
  EXPECT_FALSE(serialize_loudness_target(CustomLoudness{kInf, -1}, out));
  EXPECT_EQ(out, "kept");
  // Out of range but finite still writes: reading never checked the range either.
  EXPECT_EQ(written(LoudnessTarget(CustomLoudness{-40, 5})),
            R"({"preset":"custom","lufs":-40.0,"ceiling_dbtp":5.0})");
}

TEST(LoudnessValidation, ChecksTheCustomPairInOrder) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::string_view kLufs = "custom loudness target must be within -24..=-9 LUFS, got ";
  constexpr std::string_view kCeiling = "custom true-peak ceiling must be within -6..=0 dBTP, got ";
  // The first row breaks both limits and reports just the loudness. -0.0 passes as a ceiling,
  // since it compares equal to 0, but is too high as a loudness and prints as -0. -1e300 has one
  // digit and exponent 300, so 300 zeros are appended; 1e-7 gets six zeros after the point before
  // its 1.
  const struct {
    CustomLoudness pair;
    std::string expected;
  } cases[] = {
      {{-40, 5}, std::string(kLufs) + "-40"},
      {{-9, -1}, "ok"},
      {{-24, -1}, "ok"},
      {{-8.9, -1}, std::string(kLufs) + "-8.9"},
      {{-24.5, -1}, std::string(kLufs) + "-24.5"},
      {{-1e300, -1}, std::string(kLufs) + "-1" + std::string(300, '0')},
      {{-0.0, -1}, std::string(kLufs) + "-0"},
      {{-1.5e-7, -1}, std::string(kLufs) + "-0.00000015"},
      {{-123456.789, -1}, std::string(kLufs) + "-123456.789"},
      {{kNan, -1}, std::string(kLufs) + "NaN"},
      {{-kInf, -1}, std::string(kLufs) + "-inf"},
      {{-16, 0}, "ok"},
      {{-16, -0.0}, "ok"},
      {{-16, -6}, "ok"},
      {{-16, 0.1}, std::string(kCeiling) + "0.1"},
      {{-16, -6.5}, std::string(kCeiling) + "-6.5"},
      {{-16, 1e-7}, std::string(kCeiling) + "0.0000001"},
      {{-16, kInf}, std::string(kCeiling) + "inf"},
      {{-16, kNan}, std::string(kCeiling) + "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(LoudnessTarget(c.pair)), c.expected)
        << c.pair.lufs << " " << c.pair.ceiling_dbtp;
    // The same pair must give the same answer through the other variant.
    EXPECT_EQ(check(LoudnessSetting(c.pair)), c.expected);
  }
}

TEST(LoudnessValidation, NamedPresetsAndModesAlwaysPass) {
  for (const LoudnessTarget& target :
       {LoudnessTarget(PodcastLoudness{}), LoudnessTarget(YoutubeLoudness{}),
        LoudnessTarget(SocialLoudness{})}) {
    EXPECT_EQ(check(target), "ok");
  }
  EXPECT_EQ(check(LoudnessSetting(LoudnessOff{})), "ok");
  EXPECT_EQ(check(LoudnessSetting(LoudnessAuto{})), "ok");
}

}  // namespace
}  // namespace vc
