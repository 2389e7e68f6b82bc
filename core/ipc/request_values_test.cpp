// Request field values read from the value tree, as the request decoder reads
// them: each case gives the JSON text, parsed into the value tree, and the
// canonical text of what it decodes to or the exact refusal.
#include "core/ipc/request_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/captions/caption_format.h"
#include "core/edit/record_json.h"
#include "core/export/format_choices.h"
#include "core/json/values.h"
#include "core/playback/audition_treatment.h"
#include "core/project/asset_kind.h"
#include "core/project/caption_style.h"
#include "core/project/loudness.h"
#include "core/project/settings.h"

namespace vc {
namespace {

using Decode = std::string (*)(std::string_view text);

// What the value road makes of the text: the decoded value written back, or
// the refusal.
template <class T>
std::string decode(std::string_view text) {
  // A text that does not parse yields a string starting with "bad test input: ", which no expected
  // result uses, so a typo in a row fails its check and is not mistaken for a decoder's refusal.
  auto tree = parse_value(text);
  if (!tree) return "bad test input: " + tree.error().text();
  // The type is read from the parsed tree and not from the text, which is why the refusals
  // expected on this road carry no line and column, unlike those of read_text below.
  auto value = read_value<T>(*tree);
  // A value and a refusal both come back as a string, so one column of a table can hold either.
  // Writing the value out again shows what the decoder made of key order, array form and defaults:
  // [1,25] comes back as {"num":1,"den":25}.
  return value ? to_json_text(*value) : value.error().text();
}

// One row of a table. Both strings are views, so what they point to must outlive the row; the
// tables here use literals and constexpr views of literals.
struct DecodeCase {
  // A plain function pointer hides the type being decoded, so rows for different types can share
  // one array.
  Decode decode;
  std::string_view text;
  std::string_view expected;
};

// EXPECT_EQ records a mismatch and carries on, so one bad row does not hide the rows after it.
void check(std::span<const DecodeCase> cases) {
  for (const DecodeCase& c : cases) {
    // Mismatches are reported at the same source line whichever row failed, so the trace adds the
    // row's JSON text. It does not name the decoder, and rows of different types may share a text
    // such as null.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.decode(c.text), c.expected);
  }
}

constexpr Decode kRational = &decode<Rational>;
// TimeRange nests Rational, and the two shapes can be mixed at each level. A refusal from the
// inner record comes out unchanged, with no path: an end without den gives just "missing field
// `den`".
constexpr Decode kRange = &decode<TimeRange>;
constexpr Decode kPoint = &decode<RangePoint>;
// null decodes to an empty optional and is written back as null, whereas a bare record such as
// Rational refuses it. A value other than null must satisfy RangePoint in full, so {"clip":4} is
// refused for its missing at.
constexpr Decode kOptionalPoint = &decode<std::optional<RangePoint>>;
// The kind has a single name, and the refusal's wording follows the number of names: one stands
// alone, two are joined by "or", and three or more come after "expected one of".
constexpr Decode kSpec = &decode<TransitionSpec>;

// Records are read from an object by key or from an array by position. In an object the order is
// free, unknown keys are skipped, a repeated key keeps its later value, and the first missing
// field in declaration order is the one reported, so {} names num and not den.
TEST(RequestValues, TimesRangesAndPositions) {
  // Array elements are read in order before a short length is noticed: [1.5] is refused for its
  // element, [7] for its length. Surplus elements are counted but not decoded, so [1,2,"x"]
  // reports length 3 and says nothing of the string. Decoding checks type and integer range, not
  // meaning: 2/4 is not reduced, and a zero denominator or a duration of -1/100 passes.
  // 9223372036854775808 is one above the largest i64 and is refused, while -9223372036854775808 is
  // the smallest and fits.
  const DecodeCase cases[] = {
      {kRational, R"({"num":1,"den":25})", R"({"num":1,"den":25})"},
      {kRational, R"({"den":25,"num":1,"unit":"s"})", R"({"num":1,"den":25})"},
      {kRational, "[1,25]", R"({"num":1,"den":25})"},
      {kRational, R"({"num":2,"den":4})", R"({"num":2,"den":4})"},
      {kRational, R"({"num":-1,"den":0})", R"({"num":-1,"den":0})"},
      {kRational, R"({"num":1})", "missing field `den`"},
      {kRational, "{}", "missing field `num`"},
      {kRational, R"({"den":1,"num":1,"den":2})", R"({"num":1,"den":2})"},
      {kRational, "[7]", "invalid length 1, expected struct Rational with 2 elements"},
      {kRational, "[]", "invalid length 0, expected struct Rational with 2 elements"},
      {kRational, "[1,2,3]", "invalid length 3, expected 2 elements in sequence"},
      {kRational, "[1.5]", "invalid type: floating point `1.5`, expected i64"},
      {kRational, R"([1,2,"x"])", "invalid length 3, expected 2 elements in sequence"},
      {kRational, R"({"num":9223372036854775808,"den":1})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {kRational, R"({"num":-9223372036854775808,"den":1})",
       R"({"num":-9223372036854775808,"den":1})"},
      {kRational, R"({"num":1.0,"den":2})", "invalid type: floating point `1.0`, expected i64"},
      {kRational, R"({"num":"1","den":2})", R"(invalid type: string "1", expected i64)"},
      {kRational, "true", "invalid type: boolean `true`, expected struct Rational"},
      {kRational, "null", "invalid type: null, expected struct Rational"},
      {kRange, R"([[0,1],[3,2]])", R"({"start":{"num":0,"den":1},"end":{"num":3,"den":2}})"},
      {kRange, R"({"start":{"num":0,"den":1},"end":{"num":3}})", "missing field `den`"},
      {kRange, R"("0-3")", R"(invalid type: string "0-3", expected struct TimeRange)"},
      {kPoint, R"({"clip":4,"at":{"num":0,"den":1}})", R"({"clip":4,"at":{"num":0,"den":1}})"},
      {kPoint, "[4,[0,1]]", R"({"clip":4,"at":{"num":0,"den":1}})"},
      {kPoint, R"({"at":{"num":0,"den":1}})", "missing field `clip`"},
      {kPoint, "[4]", "invalid length 1, expected struct RangePoint with 2 elements"},
      {kOptionalPoint, "null", "null"},
      {kOptionalPoint, R"({"clip":4})", "missing field `at`"},
      {kSpec, R"(["crossfade",[1,100]])", R"({"kind":"crossfade","duration":{"num":1,"den":100}})"},
      {kSpec, R"({"kind":"wipe","duration":[1,100]})",
       "unknown variant `wipe`, expected `crossfade`"},
      {kSpec, R"({"duration":{"num":1,"den":100}})", "missing field `kind`"},
      {kSpec, R"({"kind":"crossfade","duration":[-1,100]})",
       R"({"kind":"crossfade","duration":{"num":-1,"den":100}})"},
  };
  check(cases);
}

constexpr Decode kZoom = &decode<ClipZoom>;
constexpr Decode kOptionalZoom = &decode<std::optional<ClipZoom>>;
constexpr Decode kRgba = &decode<Rgba>;
// The background may be left out, so an array of three elements is enough, yet the refusal for two
// still says "with 4 elements" because it counts the optional field. The key is textColor;
// text_color is skipped as unknown, and the refusal then names the missing textColor.
constexpr Decode kStyle = &decode<TextStyle>;

TEST(RequestValues, ZoomColourAndTextStyle) {
  // Serves as input and as expected result: canonical text must decode to itself, and the array
  // form [10,[[1,2],[1,3]]] must reach the same string.
  constexpr std::string_view kZoomText =
      R"({"percent":10,"anchor":{"x":{"num":1,"den":2},"y":{"num":1,"den":3}}})";
  // An empty background is left out of the output, not written as null. That is why the object
  // with "background":null, the array of three and the array ending in null must all give this
  // text.
  constexpr std::string_view kWhite =
      R"({"look":"classic","font":"bold","textColor":{"r":255,"g":255,"b":255,"a":255}})";
  // percent is a u8: 200 fits, while 256 and -1 are refused as values. 10.0 is refused as a type
  // although it is a whole number. The anchor [[3,2],[-1,2]] decodes, so a successful read does
  // not prove that the point lies between 0 and 1. Keys match by exact case: "R" is an unknown
  // key, which leaves r missing.
  const DecodeCase cases[] = {
      {kZoom, kZoomText, kZoomText},
      {kZoom, "[10,[[1,2],[1,3]]]", kZoomText},
      {kZoom, "[200,[[3,2],[-1,2]]]",
       R"({"percent":200,"anchor":{"x":{"num":3,"den":2},"y":{"num":-1,"den":2}}})"},
      {kZoom, "[256,[[1,2],[1,3]]]", "invalid value: integer `256`, expected u8"},
      {kZoom, "[-1,[[1,2],[1,3]]]", "invalid value: integer `-1`, expected u8"},
      {kZoom, "[10.0,[[1,2],[1,3]]]", "invalid type: floating point `10.0`, expected u8"},
      {kZoom, R"({"percent":10})", "missing field `anchor`"},
      {kZoom, R"({"percent":10,"anchor":{"x":{"num":1,"den":2}}})", "missing field `y`"},
      {kOptionalZoom, "null", "null"},
      {kOptionalZoom, R"({"percent":10})", "missing field `anchor`"},
      {kRgba, R"({"a":255,"b":0,"g":128,"r":255})", R"({"r":255,"g":128,"b":0,"a":255})"},
      {kRgba, "[255,128,0,255]", R"({"r":255,"g":128,"b":0,"a":255})"},
      {kRgba, R"({"r":255,"g":128,"b":0})", "missing field `a`"},
      {kRgba, R"({"R":255,"g":128,"b":0,"a":255})", "missing field `r`"},
      {kRgba, "[255,128,0]", "invalid length 3, expected struct Rgba with 4 elements"},
      {kRgba, "[255,128,0,255,0]", "invalid length 5, expected 4 elements in sequence"},
      {kRgba, R"("red")", R"(invalid type: string "red", expected struct Rgba)"},
      {kStyle, kWhite, kWhite},
      {kStyle,
       R"({"look":"classic","font":"bold","textColor":[255,255,255,255],"background":null})",
       kWhite},
      {kStyle, R"(["classic","bold",[255,255,255,255]])", kWhite},
      {kStyle, R"(["classic","bold",[255,255,255,255],null])", kWhite},
      {kStyle, R"(["box","medium",[1,2,3,4],[5,6,7,8]])",
       R"({"look":"box","font":"medium","textColor":{"r":1,"g":2,"b":3,"a":4},"background":{"r":5,"g":6,"b":7,"a":8}})"},
      {kStyle, R"(["classic","bold"])",
       "invalid length 2, expected struct TextStyle with 4 elements"},
      {kStyle, R"(["classic","bold",[1,2,3,4],null,0])",
       "invalid length 5, expected 4 elements in sequence"},
      {kStyle, R"({"font":"bold"})", "missing field `look`"},
      {kStyle, R"({"look":"classic","font":"bold","text_color":[1,2,3,4]})",
       "missing field `textColor`"},
      {kStyle,
       R"({"look":"classic","font":"bold","textColor":[1,2,3,4],"background":{"r":0,"g":0,"b":0}})",
       "missing field `a`"},
      {kStyle, R"({"look":"fancy","font":"bold","textColor":[1,2,3,4]})",
       "unknown variant `fancy`, expected one of `classic`, `box`, `minimal`, `wordByWord`"},
  };
  check(cases);
}

constexpr Decode kBurnIn = &decode<BurnInSetting>;
constexpr Decode kFpsClamp = &decode<FpsClampSetting>;
// The custom variant must be given lufs, while an absent ceiling_dbtp becomes -1.0. Absent is not
// the same as null, which is refused as not being an f64. Whole numbers are accepted and come back
// with a fraction, -16 as -16.0, and no range is applied: -40 with a ceiling of 3 decodes.
constexpr Decode kLoudnessSetting = &decode<LoudnessSetting>;
// Keys the chosen variant does not use are dropped without a refusal: podcast with lufs -20 comes
// back as podcast alone. A misspelt optional key goes the same way, so "Ceiling_dbtp":-3 is
// ignored and the ceiling stays at its default of -1.0.
constexpr Decode kTarget = &decode<LoudnessTarget>;
constexpr Decode kOptionalTarget = &decode<std::optional<LoudnessTarget>>;

// In these types a tag key picks the variant and the other keys fill its fields; the tag is mode
// for the settings and preset for the target. In an array the tag comes first and the fields
// follow by position. A bare string is refused, so "off" does not stand for {"mode":"off"}.
TEST(RequestValues, ModeTaggedSettingsAndLoudness) {
  // A tag may be a name or a zero-based index, unlike the plain keywords tested further down.
  // {"mode":1} is on, since off is 0, and {"preset":1} is youtube, the second of four. An index of
  // 2 is out of range for two variants, while -1 is refused as no identifier at all. Array lengths
  // in refusals leave out the tag: ["on",true] reports length 1, and ["custom",-16,-2,0] reports 3
  // against the two fields.
  const DecodeCase cases[] = {
      {kBurnIn, R"({"mode":"on"})", R"({"mode":"on"})"},
      {kBurnIn, R"({"mode":1})", R"({"mode":"on"})"},
      {kBurnIn, R"(["on"])", R"({"mode":"on"})"},
      {kBurnIn, R"({"mode":"off","level":5})", R"({"mode":"off"})"},
      {kBurnIn, R"(["on",true])", "invalid length 1, expected 0 elements in sequence"},
      {kBurnIn, R"({"mode":"on","x":true})", R"({"mode":"on"})"},
      {kBurnIn, R"({"mode":2})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {kBurnIn, R"({"mode":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {kBurnIn, R"({"mode":null})", "invalid type: null, expected variant identifier"},
      {kBurnIn, R"({"mode":"On"})", "unknown variant `On`, expected `off` or `on`"},
      {kBurnIn, R"({"mode":"auto"})", "unknown variant `auto`, expected `off` or `on`"},
      {kBurnIn, "{}", "missing field `mode`"},
      {kBurnIn, "[]", "missing field `mode`"},
      {kBurnIn, R"({"Mode":"on"})", "missing field `mode`"},
      {kBurnIn, R"({"mode":"on","mode":"off"})", R"({"mode":"off"})"},
      {kFpsClamp, R"("on")",
       R"(invalid type: string "on", expected internally tagged enum FpsClampSetting)"},
      {kLoudnessSetting, R"({"mode":"custom","lufs":-16})",
       R"({"mode":"custom","lufs":-16.0,"ceiling_dbtp":-1.0})"},
      {kLoudnessSetting, R"({"mode":"custom","lufs":-40,"ceiling_dbtp":3})",
       R"({"mode":"custom","lufs":-40.0,"ceiling_dbtp":3.0})"},
      {kLoudnessSetting, R"({"mode":"custom"})", "missing field `lufs`"},
      {kLoudnessSetting, R"({"mode":"custom","lufs":"-16"})",
       R"(invalid type: string "-16", expected f64)"},
      {kLoudnessSetting, R"({"mode":"custom","lufs":-16,"ceiling_dbtp":null})",
       "invalid type: null, expected f64"},
      {kLoudnessSetting, R"(["custom"])",
       "invalid length 0, expected struct variant LoudnessSetting::Custom with 2 elements"},
      {kLoudnessSetting, R"(["custom",-16,-2,0])",
       "invalid length 3, expected 2 elements in sequence"},
      {kLoudnessSetting, R"({"mode":"loud"})",
       "unknown variant `loud`, expected one of `off`, `auto`, `custom`"},
      {kLoudnessSetting, R"({"mode":"Auto"})",
       "unknown variant `Auto`, expected one of `off`, `auto`, `custom`"},
      {kLoudnessSetting, R"("off")",
       R"(invalid type: string "off", expected internally tagged enum LoudnessSetting)"},
      {kTarget, R"({"preset":"social"})", R"({"preset":"social"})"},
      {kTarget, R"({"preset":1})", R"({"preset":"youtube"})"},
      {kTarget, R"({"preset":"podcast","lufs":-20})", R"({"preset":"podcast"})"},
      {kTarget, R"({"preset":"custom","lufs":-14,"Ceiling_dbtp":-3})",
       R"({"preset":"custom","lufs":-14.0,"ceiling_dbtp":-1.0})"},
      {kTarget, R"({"preset":"custom","lufs":5,"ceiling_dbtp":3})",
       R"({"preset":"custom","lufs":5.0,"ceiling_dbtp":3.0})"},
      {kTarget, R"(["custom",-16])", R"({"preset":"custom","lufs":-16.0,"ceiling_dbtp":-1.0})"},
      {kTarget, R"(["custom"])",
       "invalid length 0, expected struct variant LoudnessTarget::Custom with 2 elements"},
      {kTarget, R"(["podcast",1])", "invalid length 1, expected 0 elements in sequence"},
      {kTarget, R"({"mode":"custom","lufs":-14})", "missing field `preset`"},
      {kTarget, R"({"preset":4})", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {kTarget, R"("podcast")",
       R"(invalid type: string "podcast", expected internally tagged enum LoudnessTarget)"},
      {kOptionalTarget, "null", "null"},
      {kOptionalTarget, R"({"preset":"x"})",
       "unknown variant `x`, expected one of `podcast`, `youtube`, `social`, `custom`"},
  };
  check(cases);
}

constexpr Decode kCaptionStyle = &decode<CaptionStyle>;
constexpr Decode kTreatment = &decode<AuditionTreatment>;

// Both records accept {} and [], but they treat bad values differently: CaptionStyle puts the
// field's default in place of a value it cannot read, while AuditionTreatment refuses the whole
// record. The leniency stops at the fields. A CaptionStyle that is a string or null, or an array
// with a sixth element, is still refused.
TEST(RequestValues, CaptionStyleIsLenientAndAuditionTreatmentDefaultsEveryField) {
  // Also the result when the fields are present but unreadable, as with "Box" in the wrong case or
  // a size of 2. A changed default must be changed here and in the rows below that spell out a
  // partly filled style.
  constexpr std::string_view kDefaultStyle =
      R"({"preset":"classic","size":"m","case":"asSpoken","boxFill":"black","highlight":"yellow"})";
  constexpr std::string_view kBoxStyle =
      R"({"preset":"box","size":"l","case":"upper","boxFill":"seeThrough","highlight":"cyan"})";
  // An empty loudness is written as null, unlike the background of TextStyle, which is left out.
  // An absent flag becomes false, but a flag that is present must be a real boolean: 1 and null
  // are both refused.
  constexpr std::string_view kNoTreatment =
      R"({"loudness":null,"cleanup":false,"room_echo":false})";
  // A short array takes its remaining fields from the defaults, so ["minimal"] changes the preset
  // alone. In a lenient field the object form selects a name when its value is null: {"l":null}
  // gives size l, while {"l":{}}, {"l":1} and an object with two keys fall back to m. An unknown
  // box_fill does not disturb boxFill, which stays white.
  const DecodeCase cases[] = {
      {kCaptionStyle, "{}", kDefaultStyle},
      {kCaptionStyle, "[]", kDefaultStyle},
      {kCaptionStyle, kBoxStyle, kBoxStyle},
      {kCaptionStyle, R"(["box","l","upper","seeThrough","cyan"])", kBoxStyle},
      {kCaptionStyle, R"({"preset":"wordByWordHighlight"})", kDefaultStyle},
      {kCaptionStyle, R"({"preset":"Box","size":2,"case":null,"boxFill":[],"highlight":true})",
       kDefaultStyle},
      {kCaptionStyle, R"({"size":{"l":null}})",
       R"({"preset":"classic","size":"l","case":"asSpoken","boxFill":"black","highlight":"yellow"})"},
      {kCaptionStyle, R"({"size":{"l":{}}})", kDefaultStyle},
      {kCaptionStyle, R"({"size":{"l":1}})", kDefaultStyle},
      {kCaptionStyle, R"({"size":{"l":null,"s":null}})", kDefaultStyle},
      {kCaptionStyle, R"({"highlight":"green","highlight":"cyan"})",
       R"({"preset":"classic","size":"m","case":"asSpoken","boxFill":"black","highlight":"cyan"})"},
      {kCaptionStyle, R"({"boxFill":"white","box_fill":"black"})",
       R"({"preset":"classic","size":"m","case":"asSpoken","boxFill":"white","highlight":"yellow"})"},
      {kCaptionStyle, R"(["box","l","upper","seeThrough","cyan","x"])",
       "invalid length 6, expected 5 elements in sequence"},
      {kCaptionStyle, R"(["minimal"])",
       R"({"preset":"minimal","size":"m","case":"asSpoken","boxFill":"black","highlight":"yellow"})"},
      {kCaptionStyle, R"("box")", R"(invalid type: string "box", expected struct CaptionStyle)"},
      {kCaptionStyle, "null", "invalid type: null, expected struct CaptionStyle"},
      {kTreatment, "{}", kNoTreatment},
      {kTreatment, "[]", kNoTreatment},
      {kTreatment, R"({"cleanup":true,"loudness":{"preset":"podcast"}})",
       R"({"loudness":{"preset":"podcast"},"cleanup":true,"room_echo":false})"},
      {kTreatment, "[null,true,true]", R"({"loudness":null,"cleanup":true,"room_echo":true})"},
      {kTreatment, R"({"cleanup":1})", "invalid type: integer `1`, expected a boolean"},
      {kTreatment, R"({"room_echo":null})", "invalid type: null, expected a boolean"},
      {kTreatment, R"({"loudness":null,"loudness":{"preset":"social"}})",
       R"({"loudness":{"preset":"social"},"cleanup":false,"room_echo":false})"},
      {kTreatment, R"({"loudness":{"preset":"loud"}})",
       "unknown variant `loud`, expected one of `podcast`, `youtube`, `social`, `custom`"},
      {kTreatment, "[null,false,false,true]", "invalid length 4, expected 3 elements in sequence"},
      {kTreatment, "1", "invalid type: integer `1`, expected struct AuditionTreatment"},
  };
  check(cases);
}

// The checks on the object form run in a fixed order. The number of keys comes first, so
// {"srt":1,"vtt":2} is refused as a map without a single key whatever its values are. The name
// comes next, so {"mp4":5} reports the unknown name and not the 5. The value comes last and must
// be null or {}. Names match exactly, with no trimming or change of case.
TEST(RequestValues, KeywordsReadOneNameAndNeverANumber) {
  // The rows for CaptionFormat cover the shapes a keyword can take. Those for the other keywords
  // mainly pin spellings and lists of names, so adding a variant to one of them changes the
  // refusal text expected here.
  constexpr Decode kFormat = &decode<CaptionFormat>;
  // Spelling belongs to the type: DeliverableMode reads longform, which VideoForm refuses in
  // favour of longForm. CaptionPreset on its own refuses wordByWordHighlight, although the same
  // text inside a CaptionStyle becomes the default. The last rows read optional integers:
  // 18446744073709551615 is the largest u64 and must come through digit for digit, which a double
  // could not hold.
  const DecodeCase cases[] = {
      {kFormat, R"("srt")", R"("srt")"},
      {kFormat, R"({"srt":null})", R"("srt")"},
      {kFormat, R"({"srt":{}})", R"("srt")"},
      {kFormat, R"("vtt")", R"("vtt")"},
      {kFormat, R"({"vtt":[]})", "invalid type: sequence, expected unit"},
      {kFormat, R"({"vtt":0})", "invalid type: integer `0`, expected unit"},
      {kFormat, R"({"srt":{"a":1}})", "invalid type: map, expected unit"},
      {kFormat, R"("SRT")", "unknown variant `SRT`, expected `srt` or `vtt`"},
      {kFormat, R"(" srt")", "unknown variant ` srt`, expected `srt` or `vtt`"},
      {kFormat, R"("")", "unknown variant ``, expected `srt` or `vtt`"},
      {kFormat, "0", "invalid type: integer `0`, expected string or map"},
      {kFormat, R"(["srt"])", "invalid type: sequence, expected string or map"},
      {kFormat, "null", "invalid type: null, expected string or map"},
      {kFormat, "{}", "invalid value: map, expected map with a single key"},
      {kFormat, R"({"srt":null,"vtt":null})", "invalid value: map, expected map with a single key"},
      {kFormat, R"({"srt":1,"vtt":2})", "invalid value: map, expected map with a single key"},
      {kFormat, R"({"mp4":5})", "unknown variant `mp4`, expected `srt` or `vtt`"},
      {kFormat, R"({"0":null})", "unknown variant `0`, expected `srt` or `vtt`"},
      {&decode<EditOrigin>, R"("api")", R"("api")"},
      {&decode<EditOrigin>, "null", "invalid type: null, expected string or map"},
      {&decode<EditOrigin>, R"("Text")",
       "unknown variant `Text`, expected one of `text`, `timeline`, `api`"},
      {&decode<EditMode>, R"("correct")", R"("correct")"},
      {&decode<EditMode>, R"("view")", "unknown variant `view`, expected `edit` or `correct`"},
      {&decode<DeliverableMode>, R"("")",
       "unknown variant ``, expected one of `podcast`, `longform`, `shortform`"},
      {&decode<std::optional<DeliverableMode>>, "null", "null"},
      {&decode<std::optional<DeliverableMode>>, R"("longform")", R"("longform")"},
      {&decode<FramePreset>, R"("vertical")",
       "unknown variant `vertical`, expected `vertical916` or `square11`"},
      {&decode<std::optional<FramePreset>>, "null", "null"},
      {&decode<std::optional<VideoForm>>, R"({"shortForm":null})", R"("shortForm")"},
      {&decode<VideoForm>, R"("longform")",
       "unknown variant `longform`, expected `longForm` or `shortForm`"},
      {&decode<AudioFormat>, R"("mp3")", R"("mp3")"},
      {&decode<AudioFormat>, R"("ogg")", "unknown variant `ogg`, expected `wav` or `mp3`"},
      {&decode<ScanKind>, R"("audition")", R"("audition")"},
      {&decode<ScanKind>, "3", "invalid type: integer `3`, expected string or map"},
      {&decode<ScanKind>, R"("reaction")",
       "unknown variant `reaction`, expected one of `reactions`, `waveform`, `diarize`, "
       "`analysis`, `audition`"},
      {&decode<AssetKind>, R"("video")", R"("video")"},
      {&decode<AssetKind>, R"("audio")", "unknown variant `audio`, expected `image` or `video`"},
      {&decode<TransitionFacet>, R"("video")", R"("video")"},
      {&decode<Direction>, R"("sooner")",
       "unknown variant `sooner`, expected `earlier` or `later`"},
      {&decode<TrimCut>, R"("cut")", "unknown variant `cut`, expected `disable` or `remove`"},
      {&decode<TransitionKind>, R"("crossFade")",
       "unknown variant `crossFade`, expected `crossfade`"},
      {&decode<TextFont>, R"("Bold")",
       "unknown variant `Bold`, expected one of `bold`, `semiBold`, `medium`"},
      {&decode<CaptionPreset>, R"("wordByWord")", R"("wordByWord")"},
      {&decode<CaptionPreset>, R"("wordByWordHighlight")",
       "unknown variant `wordByWordHighlight`, expected one of `classic`, `box`, `minimal`, "
       "`wordByWord`"},
      {&decode<std::optional<uint64_t>>, "18446744073709551615", "18446744073709551615"},
      {&decode<std::optional<uint64_t>>, "null", "null"},
      {&decode<std::optional<uint64_t>>, "-1", "invalid value: integer `-1`, expected u64"},
      {&decode<std::optional<uint64_t>>, "2.5", "invalid type: floating point `2.5`, expected u64"},
      {&decode<std::optional<uint64_t>>, "true", "invalid type: boolean `true`, expected u64"},
  };
  check(cases);
}

// Reads the type straight from the text, without the parse_value step of decode. The signature
// matches Decode, so a row can hold a function of either kind.
template <class T>
std::string read_text(std::string_view text) {
  auto value = read_json_text<T>(text);
  return value ? to_json_text(*value) : value.error().text();
}

// One description serves the undo log's text road, which refuses a repeated
// key, and the request's value road, where the later value wins.
TEST(RequestValues, ARepeatedKeyOnBothRoads) {
  // One input with the result expected from either road. Both functions in a row must be for the
  // same type, which nothing in the struct enforces.
  struct Road {
    Decode from_text;
    Decode from_value;
    std::string_view text;
    std::string_view text_result;
    std::string_view value_result;
  };
  // The column reported for a repeated key is that of its closing quote: in the first text the
  // second "den" fills columns 18 to 22. In the last text the first value is already wrong, so the
  // text road stops at the 1 in column 12, before it meets the repeat. The value road has dropped
  // that 1 in favour of true by the time the type is checked, so it succeeds.
  const Road roads[] = {
      {&read_text<Rational>, kRational, R"({"den":1,"num":1,"den":2})",
       "duplicate field `den` at line 1 column 22", R"({"num":1,"den":2})"},
      {&read_text<BurnInSetting>, kBurnIn, R"({"mode":"on","mode":"off"})",
       "duplicate field `mode` at line 1 column 19", R"({"mode":"off"})"},
      {&read_text<AuditionTreatment>, kTreatment, R"({"cleanup":1,"cleanup":true})",
       "invalid type: integer `1`, expected a boolean at line 1 column 12",
       R"({"loudness":null,"cleanup":true,"room_echo":false})"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.text);
    EXPECT_EQ(road.from_text(road.text), road.text_result);
    EXPECT_EQ(road.from_value(road.text), road.value_result);
  }
}

}  // namespace
}  // namespace vc
