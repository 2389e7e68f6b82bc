// The value forms replies and events write, and the records replies share with
// edit commands, each as the exact text a reply holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/framing.h"
#include "core/base/float_testing.h"
#include "core/edit/command_json.h"
#include "core/edit/record_json.h"
#include "core/project/caption_style.h"
#include "core/project/loudness.h"
#include "core/project/settings.h"
#include "core/project/volume.h"

namespace vc {
namespace {

using testing::kInf;
using testing::kNan;
// Single-precision twins of the shared constants: to_json_text picks its codec from the argument's
// type, so these reach JsonCodec<float>.
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// A float is written with the shortest digits that identify it as a float: 0.1f gives 0.1, where
// the same value widened to double would give 0.10000000149011612. Whole doubles keep their .0,
// which sets 1.0 apart from an integer such as 42, and negative zero keeps its sign. NaN and the
// infinities have no JSON form and become null, inside a list too, so the elements after them keep
// their positions.
TEST(WireValues, NumbersByWidthAndFloatsByPrecision) {
  const struct {
    // Owned, because to_json_text returns a temporary; the expected text can be a view, since it
    // points at a literal.
    std::string written;
    std::string_view expected;
  } cases[] = {
      {to_json_text(0.1f), "0.1"},
      {to_json_text(1.0), "1.0"},
      {to_json_text(-0.0), "-0.0"},
      {to_json_text(kNan), "null"},
      {to_json_text(kInf), "null"},
      {to_json_text(-kInf), "null"},
      {to_json_text(kNanF), "null"},
      {to_json_text(std::vector<float>{0.5f, kNanF, kInfF, -kInfF, 0.25f}),
       "[0.5,null,null,null,0.25]"},
      {to_json_text(std::optional<double>(kNan)), "null"},
      {to_json_text(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {to_json_text(int64_t{42}), "42"},
      {to_json_text(int64_t{-7}), "-7"},
      {to_json_text(uint8_t{255}), "255"},
      {to_json_text(std::vector<int64_t>{}), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(WireValues, StringsEscapeOnlyQuotesBackslashesAndControls) {
  EXPECT_EQ(to_json_text(std::string("\"\\\n\x01\x7f\xc3\xa9\t")),
            "\"\\\"\\\\\\n\\u0001\x7f\xc3\xa9\\t\"");
  EXPECT_EQ(to_json_text(std::string()), "\"\"");
  // An absent string stays distinct from an empty one.
  EXPECT_EQ(to_json_text(std::optional<std::string>()), "null");
}

TEST(WireValues, EnumerationsByNameAndAbsentOnesNull) {
  EXPECT_EQ(to_json_text(SourceVolume::Cloud), "\"cloud\"");
  EXPECT_EQ(to_json_text(std::optional<ZoomReason>()), "null");
  // OptionalCodec hands a held value to the inner codec, so the optional adds nothing around the
  // name.
  EXPECT_EQ(to_json_text(std::optional<ZoomReason>(ZoomReason::TooMuchZoom)), "\"tooMuchZoom\"");
}

// The same CustomLoudness is tagged "preset" in a target and "mode" in a setting, so each value is
// wrapped in its outer type first to choose the tag.
TEST(WireValues, SettingsValuesAreTaggedFirst) {
  EXPECT_EQ(to_json_text(LoudnessTarget(CustomLoudness{-14.0, -1.0})),
            R"({"preset":"custom","lufs":-14.0,"ceiling_dbtp":-1.0})");
  EXPECT_EQ(to_json_text(LoudnessTarget(YoutubeLoudness{})), R"({"preset":"youtube"})");
  EXPECT_EQ(to_json_text(std::optional<LoudnessTarget>()), "null");
  EXPECT_EQ(to_json_text(LoudnessSetting(CustomLoudness{-20.0, -2.0})),
            R"({"mode":"custom","lufs":-20.0,"ceiling_dbtp":-2.0})");
  EXPECT_EQ(to_json_text(LoudnessSetting(LoudnessAuto{})), R"({"mode":"auto"})");

  // One writer serves the five on/off settings.
  const std::string on_off[] = {
      to_json_text(BurnInSetting::On),           to_json_text(FpsClampSetting::On),
      to_json_text(AudioConformanceSetting::On), to_json_text(CleanupSetting::On),
      to_json_text(RoomEchoSetting::On),
  };
  for (const std::string& text : on_off) EXPECT_EQ(text, R"({"mode":"on"})");
  EXPECT_EQ(to_json_text(RoomEchoSetting::Off), R"({"mode":"off"})");
}

// Size and case are not assigned here, so the expected "m" and "asSpoken" also pin the defaults of
// CaptionStyle.
TEST(WireValues, CaptionStyleHasFiveMembersAndAnAbsentLanguageIsNull) {
  CaptionStyle style;
  style.preset = CaptionPreset::WordByWord;
  style.box_fill = BoxFill::SeeThrough;
  style.highlight = Highlight::Cyan;
  EXPECT_EQ(
      to_json_text(style),
      R"({"preset":"wordByWord","size":"m","case":"asSpoken","boxFill":"seeThrough","highlight":"cyan"})");
  EXPECT_EQ(to_json_text(std::optional<ProjectLanguage>()), "null");
  EXPECT_EQ(to_json_text(std::optional<ProjectLanguage>({"fr", LanguageOrigin::Detected})),
            R"({"code":"fr","origin":"detected"})");
}

// An absent background is left out of a text style altogether, unlike the optional fields of
// commands, which are written as null.
TEST(WireValues, SharedRecords) {
  const Rgba white{255, 255, 255, 255};
  const TextStyle plain{CaptionPreset::Box, TextFont::SemiBold, white, std::nullopt};
  EXPECT_EQ(to_json_text(plain),
            R"({"look":"box","font":"semiBold","textColor":{"r":255,"g":255,"b":255,"a":255}})");
  TextStyle backed = plain;
  backed.background = Rgba{0, 0, 0, 128};
  EXPECT_EQ(to_json_text(backed),
            R"({"look":"box","font":"semiBold","textColor":{"r":255,"g":255,"b":255,"a":255},)"
            R"("background":{"r":0,"g":0,"b":0,"a":128}})");

  EXPECT_EQ(to_json_text(ConnectedContent(ConnectedImage{7})), R"({"kind":"image","asset":7})");
  EXPECT_EQ(to_json_text(ConnectedContent(ConnectedVideo{8})), R"({"kind":"video","asset":8})");
  EXPECT_EQ(to_json_text(ConnectedContent(ConnectedText{"Hi", plain})),
            R"({"kind":"text","text":"Hi","style":{"look":"box","font":"semiBold",)"
            R"("textColor":{"r":255,"g":255,"b":255,"a":255}}})");

  // Fractions are written as numerator and denominator, so 1/3 stays exact where a decimal would
  // round it.
  EXPECT_EQ(to_json_text(ClipZoom{150, {{1, 2}, {1, 3}}}),
            R"({"percent":150,"anchor":{"x":{"num":1,"den":2},"y":{"num":1,"den":3}}})");
  EXPECT_EQ(to_json_text(TransitionSpec{TransitionKind::Crossfade, {1, 100}}),
            R"({"kind":"crossfade","duration":{"num":1,"den":100}})");
  EXPECT_EQ(
      to_json_text(ConnectedClip{3, 1, {2, 1}, {5, 2}, 1, {960, 540, 500}, ConnectedImage{4}}),
      R"({"id":3,"clip":1,"at":{"num":2,"den":1},"duration":{"num":5,"den":2},"lane":1,)"
      R"("frame":{"cx":960,"cy":540,"size":500},"content":{"kind":"image","asset":4}})");
}

// Commands as the undo log keeps them: "kind" first, every field in order,
// absent optional fields null.
TEST(WireValues, CommandsInsideReplies) {
  // The text names no command family, only the kind, so decoding has to find the family from that
  // name. A single command is an object and a compound is an array of such objects, which makes an
  // empty compound [].
  const struct {
    Command command;
    std::string_view expected;
  } cases[] = {
      {AnnotationCommand(AddLabel{5, 1, 3, "Intro", std::nullopt}),
       R"({"kind":"AddLabel","id":5,"start_word":1,"end_word":3,"title":"Intro","note":null})"},
      {StructuralCommand(MoveClips{2, 4, std::nullopt}),
       R"({"kind":"MoveClips","first":2,"last":4,"before":null})"},
      {FramingCommand(SetClipZoom{2, std::nullopt}),
       R"({"kind":"SetClipZoom","clip":2,"zoom":null})"},
      {StructuralCommand(DeleteWords{{-1, 9}}), R"({"kind":"DeleteWords","words":[-1,9]})"},
      {Compound{{StructuralCommand(BladeAt{{3, 2}}), StructuralCommand(HealAt{{3, 2}})}},
       R"([{"kind":"BladeAt","at":{"num":3,"den":2}},{"kind":"HealAt","at":{"num":3,"den":2}}])"},
      {Compound{}, "[]"},
  };
  for (const auto& c : cases) {
    const std::string text = to_json_text(c.command);
    EXPECT_EQ(text, c.expected);
    // What a reply carries back decodes to the same command.
    auto back = parse_command_json(text);
    // Stops the test here, since reading the value of a failed decode below would be undefined;
    // the rows after it are then not run.
    ASSERT_TRUE(back.has_value()) << text;
    // Comparing the commands catches a decoder that drops or defaults a field, which the text
    // comparison above cannot notice.
    EXPECT_EQ(*back, c.command) << text;
  }
}

}  // namespace
}  // namespace vc
