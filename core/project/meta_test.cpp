/*
 * Tests the typed getters and setters of the meta table by putting raw text under a key and
 * comparing what comes back as one line of text. The show_value overloads and shown() turn a
 * result into that line, so values, absence and error texts all fit in the same tables of expected
 * strings. The MetaSettings fixture plants and reads raw text around the typed functions; the
 * getter tests look up the function for a key in getters(). Since the settings share one table and
 * some getters read a second key, tests either clear a key before the next case or rely on what an
 * earlier step left. The annotation id tests create their own project instead, because one of them
 * has to close and reopen it.
 */
#include "core/project/meta.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "core/project/meta_text.h"
#include "core/project/project_testing.h"

namespace vc {
namespace {

using project_testing::file_bytes;
using project_testing::TempDir;

// What a getter gave, as one line: the value, "none", or the error text.
template <class T>
std::string shown(const MetaResult<T>& result);

// The overloads for settings kept as JSON give the compact document text, so an expected string
// has the same form as the stored one, with every member written out.
std::string show_value(const CaptionStyle& v) {
  return to_json_text(v);
}
// The constraint lets one template serve the on/off settings, whose text is an object such as
// {"mode":"on"}. DeliverableMode and FramePreset have overloads of their own and show as bare JSON
// strings such as "longform".
template <OnOffSetting E>
std::string show_value(E v) {
  return to_json_text(v);
}
std::string show_value(DeliverableMode v) {
  return to_json_text(v);
}
std::string show_value(FramePreset v) {
  return to_json_text(v);
}
std::string show_value(const ProjectLanguage& v) {
  return to_json_text(v);
}
// The serializer appends to a string and its result is dropped here; the appended text is what the
// tests compare.
std::string show_value(const LoudnessTarget& v) {
  std::string out;
  (void)serialize_loudness_target(v, out);
  return out;
}
std::string show_value(const LoudnessSetting& v) {
  std::string out;
  (void)serialize_loudness_setting(v, out);
  return out;
}
std::string show_value(int64_t v) {
  return std::to_string(v);
}
// Uses the float text form, so values that JSON numbers can't express still have a text: NaN, inf
// and -inf.
std::string show_value(double v) {
  return float_text(v);
}
// A bool needs its own overload: without it the call would convert equally well to int64_t and
// double and would not compile.
std::string show_value(bool v) {
  return v ? "true" : "false";
}
// Prints the parts exactly as held and reduces nothing. A stored 2/8 that shows as 1/4 was
// therefore reduced while it was read.
std::string show_value(const Rational& v) {
  return std::to_string(v.num) + "/" + std::to_string(v.den);
}
// The quotes keep an empty text ('') apart from an absent one (none), and a stored word none apart
// from both.
std::string show_value(const std::string& v) {
  return "'" + v + "'";
}
// Both halves are always shown, so a position without a preset reads "none at 0.25" and an absent
// pair "none at none".
std::string show_value(const FrameChoice& v) {
  return (v.preset ? show_value(*v.preset) : "none") + " at " +
         (v.position ? show_value(*v.position) : "none");
}
// Has to stay below the overloads for plain values. The inner call finds overloads for types such
// as int64_t or std::string only if they are declared before this template, so one for a new type
// belongs above it.
template <class T>
std::string show_value(const std::optional<T>& v) {
  return v ? show_value(*v) : "none";
}

// An error becomes its full text, including the "project metadata is corrupt: " prefix that the
// message itself adds. A case expecting an error can thus sit in the same table as one expecting a
// value.
template <class T>
std::string shown(const MetaResult<T>& result) {
  if (!result) return result.error().text();
  return show_value(*result);
}

using Getter = std::function<std::string(Project&)>;

// Every getter, by the key it reads (the frame pair by its first key).
const std::map<std::string_view, Getter>& getters() {
  // frame_position maps to the getter of the pair as well, so a case that stores only that key
  // still has something to read it. The standing text family is represented by one kind, intro.
  // Lookups use at(), which throws for a key that has no entry here, so a new key in the cases
  // needs a line in this table too.
  static const std::map<std::string_view, Getter> table = {
      {"caption_style", [](Project& p) { return shown(get_caption_style(p)); }},
      {"burn_in_setting", [](Project& p) { return shown(get_burn_in_setting(p)); }},
      {"cleanup_setting", [](Project& p) { return shown(get_cleanup_setting(p)); }},
      {"room_echo_setting", [](Project& p) { return shown(get_room_echo_setting(p)); }},
      {"audio_conformance_setting",
       [](Project& p) { return shown(get_audio_conformance_setting(p)); }},
      {"fps_clamp_setting", [](Project& p) { return shown(get_fps_clamp_setting(p)); }},
      {"loudness_preset", [](Project& p) { return shown(get_loudness_preset(p)); }},
      {"loudness_setting", [](Project& p) { return shown(get_loudness_setting(p)); }},
      {"deliverable_mode", [](Project& p) { return shown(get_deliverable_mode(p)); }},
      {"project_language", [](Project& p) { return shown(get_project_language(p)); }},
      {"frame_preset", [](Project& p) { return shown(get_frame_preset(p)); }},
      {"frame_position", [](Project& p) { return shown(get_frame_preset(p)); }},
      {"target_duration_ms", [](Project& p) { return shown(get_target_duration_ms(p)); }},
      {"crossfade_duration", [](Project& p) { return shown(get_crossfade_duration(p)); }},
      {"source_frame_rate", [](Project& p) { return shown(get_source_frame_rate(p)); }},
      {"loudness_advisory_dismissed_lufs",
       [](Project& p) { return shown(get_loudness_advisory_dismissed(p)); }},
      {"mode_proposal_seen", [](Project& p) { return shown(get_mode_proposal_seen(p)); }},
      {"view_overrides", [](Project& p) { return shown(get_view_overrides(p)); }},
      {"hotwords", [](Project& p) { return shown(get_hotwords(p)); }},
      {"disclosure_phrases", [](Project& p) { return shown(get_disclosure_phrases(p)); }},
      {"standing_text:intro", [](Project& p) { return shown(get_standing_text(p, "intro")); }},
  };
  return table;
}

// Gives each test raw access to the meta table of the fixture's project, past the encodings of the
// typed functions.
class MetaSettings : public project_testing::ProjectTest {
 protected:
  // Writes the text as given, so a test can plant values that no typed setter would produce; none
  // deletes the key. A failed ASSERT here leaves only this helper, and the calling test runs on
  // with the failure recorded.
  void store(std::string_view key, std::optional<std::string_view> text) {
    ASSERT_TRUE(set_meta_value(project().connection(), key, text));
  }
  // Gives none both for an absent key and for a failed read, but a failed read also fails the
  // test, so the two can't be confused.
  std::optional<std::string> stored(std::string_view key) {
    auto text = get_meta_value(project(), key);
    EXPECT_TRUE(text) << text.error().text();
    return text ? *text : std::nullopt;
  }
};

// One row: the raw text to plant under the key, and the line shown() must then give for that key's
// getter.
struct GetterCase {
  std::string_view key;
  std::optional<std::string_view> stored;  // none: absent
  std::string_view shown;
};

// Has to match the word show_value uses for an empty optional.
constexpr std::string_view kNone = "none";

// Each key absent, valid, undecodable, and in its older form where it has one.
// Only the one key is stored; every other key is absent.
const GetterCase kGetterCases[] = {
    {"caption_style", std::nullopt,
     R"({"preset":"classic","size":"m","case":"asSpoken","boxFill":"black","highlight":"yellow"})"},
    {"caption_style", R"({"preset":"box","size":"l"})",
     R"({"preset":"box","size":"l","case":"asSpoken","boxFill":"black","highlight":"yellow"})"},
    {"caption_style", "garbage",
     R"(project metadata is corrupt: invalid caption_style: "garbage")"},
    {"burn_in_setting", std::nullopt, R"({"mode":"off"})"},
    {"burn_in_setting", R"({"mode":"on"})", R"({"mode":"on"})"},
    {"burn_in_setting", R"({"mode":"auto"})",
     R"(project metadata is corrupt: invalid burn_in_setting: "{\"mode\":\"auto\"}")"},
    {"cleanup_setting", std::nullopt, kNone},
    {"cleanup_setting", R"({"mode":"on"})", R"({"mode":"on"})"},
    {"cleanup_setting", "garbage", kNone},
    {"room_echo_setting", std::nullopt, kNone},
    {"room_echo_setting", R"({"mode":"off"})", R"({"mode":"off"})"},
    {"room_echo_setting", "[1,", kNone},
    {"audio_conformance_setting", std::nullopt, R"({"mode":"off"})"},
    {"audio_conformance_setting", R"({"mode":"on"})", R"({"mode":"on"})"},
    {"audio_conformance_setting", "on",
     R"(project metadata is corrupt: invalid audio_conformance_setting: "on")"},
    {"fps_clamp_setting", std::nullopt, kNone},
    {"fps_clamp_setting", R"({"mode":"on"})", R"({"mode":"on"})"},
    {"fps_clamp_setting", R"({"mode":"auto"})", kNone},
    {"fps_clamp_setting", R"({"other":1,"mode":"auto"})", kNone},
    {"fps_clamp_setting", R"({"mode":"sometimes"})",
     R"(project metadata is corrupt: invalid fps_clamp_setting: "{\"mode\":\"sometimes\"}")"},
    {"fps_clamp_setting", "auto",
     R"(project metadata is corrupt: invalid fps_clamp_setting: "auto")"},
    {"loudness_preset", std::nullopt, kNone},
    {"loudness_preset", R"({"preset":"custom","lufs":-20.0,"ceiling_dbtp":-2.0})",
     R"({"preset":"custom","lufs":-20.0,"ceiling_dbtp":-2.0})"},
    {"loudness_preset", R"({"preset":"loud"})",
     R"(project metadata is corrupt: invalid loudness_preset: "{\"preset\":\"loud\"}")"},
    {"loudness_setting", std::nullopt, R"({"mode":"off"})"},
    {"loudness_setting", R"({"mode":"auto"})", R"({"mode":"auto"})"},
    {"loudness_setting", "\t", R"(project metadata is corrupt: invalid loudness_setting: "\t")"},
    {"deliverable_mode", std::nullopt, kNone},
    {"deliverable_mode", R"("shortform")", R"("shortform")"},
    {"deliverable_mode", "shortform",
     R"(project metadata is corrupt: invalid deliverable_mode: "shortform")"},
    {"project_language", std::nullopt, kNone},
    {"project_language", R"({"code":"de","origin":"explicit"})",
     R"({"code":"de","origin":"explicit"})"},
    {"project_language", R"({"code":"de"})",
     R"(project metadata is corrupt: invalid project_language: "{\"code\":\"de\"}")"},
    {"frame_preset", std::nullopt, "none at none"},
    {"frame_preset", R"("square11")", R"("square11" at none)"},
    {"frame_preset", "square11",
     R"(project metadata is corrupt: invalid frame_preset: "square11")"},
    {"frame_position", "0.25", "none at 0.25"},
    {"frame_position", "-inf", "none at -inf"},
    {"frame_position", "1/4", R"(project metadata is corrupt: invalid frame_position: "1/4")"},
    {"target_duration_ms", std::nullopt, kNone},
    {"target_duration_ms", "+90000", "90000"},
    {"target_duration_ms", "-5", "-5"},
    {"target_duration_ms", " 90000",
     R"(project metadata is corrupt: invalid target_duration_ms: " 90000")"},
    {"crossfade_duration", std::nullopt, kNone},
    {"crossfade_duration", "0/1", "0/1"},
    {"crossfade_duration", "2/8", "1/4"},
    {"crossfade_duration", "1/0",
     R"(project metadata is corrupt: invalid crossfade_duration: "1/0")"},
    {"crossfade_duration", "-1/2",
     R"(project metadata is corrupt: invalid crossfade_duration: "-1/2")"},
    {"source_frame_rate", std::nullopt, kNone},
    {"source_frame_rate", " 30000 / 1001 ", "30000/1001"},
    {"source_frame_rate", "0/1",
     R"(project metadata is corrupt: invalid source_frame_rate: "0/1")"},
    {"source_frame_rate", "0/2",
     R"(project metadata is corrupt: invalid source_frame_rate: "0/2")"},
    {"source_frame_rate", "30", R"(project metadata is corrupt: invalid source_frame_rate: "30")"},
    {"source_frame_rate", "4294967295/1", "4294967295/1"},
    {"source_frame_rate", "4294967296/1",
     R"(project metadata is corrupt: invalid source_frame_rate: "4294967296/1")"},
    {"source_frame_rate", "8589934592/4294967296",
     R"(project metadata is corrupt: invalid source_frame_rate: "8589934592/4294967296")"},
    {"loudness_advisory_dismissed_lufs", std::nullopt, kNone},
    {"loudness_advisory_dismissed_lufs", "-23.1", "-23.1"},
    {"loudness_advisory_dismissed_lufs", "NaN", "NaN"},
    {"loudness_advisory_dismissed_lufs", "loud\x01\xe2\x80\x8b",
     R"(project metadata is corrupt: invalid loudness_advisory_dismissed_lufs: "loud\u{1}\u{200b}")"},
    {"mode_proposal_seen", std::nullopt, "false"},
    {"mode_proposal_seen", "1", "true"},
    {"mode_proposal_seen", "true", "false"},
    {"view_overrides", std::nullopt, kNone},
    {"view_overrides", "", "''"},
    {"view_overrides", "not json", "'not json'"},
    {"hotwords", std::nullopt, kNone},
    {"hotwords", "Vellumcast\nLUFS", "'Vellumcast\nLUFS'"},
    {"disclosure_phrases", std::nullopt, kNone},
    {"disclosure_phrases", " sponsored ", "' sponsored '"},
    {"standing_text:intro", std::nullopt, kNone},
    {"standing_text:intro", "Welcome back.", "'Welcome back.'"},
};

// The rows also fix the edges of the parsers. A frame rate part may be at most 4294967295, the
// largest 32-bit value: 4294967296/1 is refused, and so is 8589934592/4294967296, although it
// would reduce to 2/1. A leading + is taken for an integer (+90000 reads as 90000), but a leading
// space is not, while a frame rate may have spaces around its parts. Cleanup and room echo give
// none for text they can't decode, where the other JSON settings give an error.
TEST_F(MetaSettings, EveryKeyAbsentValidAndUndecodable) {
  for (const GetterCase& c : kGetterCases) {
    SCOPED_TRACE(std::string(c.key) + " = " + std::string(c.stored.value_or("(absent)")));
    store(c.key, c.stored);
    EXPECT_EQ(getters().at(c.key)(project()), c.shown);
    // Clearing keeps the promise that only one key is stored. The last loudness_preset row, left
    // in place, would turn the absent loudness_setting that follows into an error; likewise an
    // undecodable frame_preset would be reported before any frame_position was read.
    store(c.key, std::nullopt);
  }
}

// Deriving the setting stores nothing, so the loop can change the preset again and again without
// clearing loudness_setting in between. An undecodable preset is reported under its own key,
// loudness_preset, although loudness_setting was asked for.
TEST_F(MetaSettings, AbsentLoudnessSettingFollowsTheOlderPreset) {
  const struct {
    std::string_view preset;
    std::string_view setting;
  } cases[] = {
      {R"({"preset":"podcast"})", R"({"mode":"auto"})"},
      {R"({"preset":"youtube"})", R"({"mode":"custom","lufs":-14.0,"ceiling_dbtp":-1.0})"},
      {R"({"preset":"social"})", R"({"mode":"auto"})"},
      {R"({"preset":"custom","lufs":-18.5,"ceiling_dbtp":-2.0})",
       R"({"mode":"custom","lufs":-18.5,"ceiling_dbtp":-2.0})"},
      {"garbage", R"(project metadata is corrupt: invalid loudness_preset: "garbage")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    store("loudness_preset", c.preset);
    EXPECT_EQ(shown(get_loudness_setting(project())), c.setting);
  }
  // The preset still holds garbage from the last case. That the getter now succeeds shows a stored
  // setting is used without the preset being decoded at all.
  store("loudness_setting", R"({"mode":"off"})");
  EXPECT_EQ(shown(get_loudness_setting(project())), R"({"mode":"off"})");  // it wins
  ASSERT_TRUE(set_loudness_setting(project(), LoudnessAuto{}));
  EXPECT_EQ(stored("loudness_preset"), "garbage");  // left alone
}

// Compares the raw stored text, not the result of a getter, so it fixes the exact form that ends
// up in the project file.
TEST_F(MetaSettings, SettersStoreTheEncodedTextAndReadBack) {
  using Setter = std::function<MetaResult<void>(Project&)>;
  // Some rows are chosen for their text. The hotwords value holds a NUL byte and is built with an
  // explicit length, since a plain literal would end at the NUL. The disclosure phrase has a quote
  // and a parenthesis that would break a statement if the value were pasted into it. The last
  // standing text is an ideographic space and a line feed, white space beyond ASCII that must
  // still delete the key, while " a " keeps its spaces.
  const struct {
    std::string_view key;
    Setter set;
    std::optional<std::string_view> stored;
  } cases[] = {
      {"caption_style",
       [](Project& p) {
         // Names only two members; the stored text still carries all five, with the size, case and
         // box fill at their defaults.
         return set_caption_style(
             p, CaptionStyle{.preset = CaptionPreset::Box, .highlight = Highlight::Cyan});
       },
       R"({"preset":"box","size":"m","case":"asSpoken","boxFill":"black","highlight":"cyan"})"},
      {"burn_in_setting", [](Project& p) { return set_burn_in_setting(p, BurnInSetting::On); },
       R"({"mode":"on"})"},
      {"cleanup_setting", [](Project& p) { return set_cleanup_setting(p, CleanupSetting::Off); },
       R"({"mode":"off"})"},
      {"room_echo_setting",
       [](Project& p) { return set_room_echo_setting(p, RoomEchoSetting::On); },
       R"({"mode":"on"})"},
      {"audio_conformance_setting",
       [](Project& p) { return set_audio_conformance_setting(p, AudioConformanceSetting::On); },
       R"({"mode":"on"})"},
      {"fps_clamp_setting",
       [](Project& p) { return set_fps_clamp_setting(p, FpsClampSetting::Off); },
       R"({"mode":"off"})"},
      {"loudness_preset",
       [](Project& p) { return set_loudness_preset(p, LoudnessTarget{YoutubeLoudness{}}); },
       R"({"preset":"youtube"})"},
      {"loudness_preset", [](Project& p) { return set_loudness_preset(p, std::nullopt); },
       std::nullopt},
      {"loudness_setting",
       [](Project& p) {
         // The whole number -16 is stored as -16.0: floats inside JSON keep a decimal part.
         return set_loudness_setting(p, CustomLoudness{.lufs = -16, .ceiling_dbtp = -1.5});
       },
       R"({"mode":"custom","lufs":-16.0,"ceiling_dbtp":-1.5})"},
      {"deliverable_mode",
       [](Project& p) { return set_deliverable_mode(p, DeliverableMode::Longform); },
       R"("longform")"},
      {"deliverable_mode", [](Project& p) { return set_deliverable_mode(p, std::nullopt); },
       std::nullopt},
      {"project_language",
       [](Project& p) {
         return set_project_language(p, ProjectLanguage{"en", LanguageOrigin::Detected});
       },
       R"({"code":"en","origin":"detected"})"},
      {"project_language", [](Project& p) { return set_project_language(p, std::nullopt); },
       std::nullopt},
      {"frame_preset",
       [](Project& p) { return set_frame_preset(p, FramePreset::Vertical916, 0.5); },
       R"("vertical916")"},
      {"target_duration_ms", [](Project& p) { return set_target_duration_ms(p, 1500); }, "1500"},
      {"target_duration_ms", [](Project& p) { return set_target_duration_ms(p, std::nullopt); },
       std::nullopt},
      {"crossfade_duration",
       [](Project& p) {
         return set_crossfade_duration(p, Rational{1, 30});
       },
       "1/30"},
      {"loudness_advisory_dismissed_lufs",
       [](Project& p) { return set_loudness_advisory_dismissed(p, -23.1); }, "-23.1"},
      {"loudness_advisory_dismissed_lufs",
       [](Project& p) { return set_loudness_advisory_dismissed(p, std::nullopt); }, std::nullopt},
      {"mode_proposal_seen", [](Project& p) { return mark_mode_proposal_seen(p, true); }, "1"},
      {"mode_proposal_seen", [](Project& p) { return mark_mode_proposal_seen(p, false); },
       std::nullopt},
      {"view_overrides", [](Project& p) { return set_view_overrides(p, ""); }, ""},
      {"view_overrides", [](Project& p) { return set_view_overrides(p, std::nullopt); },
       std::nullopt},
      {"hotwords", [](Project& p) { return set_hotwords(p, std::string_view("a\0b", 3)); },
       std::string_view("a\0b", 3)},
      {"disclosure_phrases", [](Project& p) { return set_disclosure_phrases(p, "ad'); --"); },
       "ad'); --"},
      {"standing_text:outro", [](Project& p) { return set_standing_text(p, "outro", " a "); },
       " a "},
      {"standing_text:outro", [](Project& p) { return set_standing_text(p, "outro", "   "); },
       std::nullopt},
      {"standing_text:outro", [](Project& p) { return set_standing_text(p, "outro", "\u3000\n"); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // With an old value in place, a row expecting none proves that the setter deletes the key and
    // doesn't merely skip the write. The old text is not valid for most of these keys, so it also
    // shows that a setter can replace a value its getter would refuse.
    store(c.key, "previous");
    ASSERT_TRUE(c.set(project()));
    EXPECT_EQ(stored(c.key), c.stored);
  }
}

// The second call removes the preset but must still replace the position, 0.25 by 0.3, because the
// two keys are written independently.
TEST_F(MetaSettings, FramePresetPairWritesThePositionEvenWithoutAPreset) {
  ASSERT_TRUE(set_frame_preset(project(), FramePreset::Square11, 0.25));
  ASSERT_TRUE(set_frame_preset(project(), std::nullopt, 0.3));
  EXPECT_EQ(stored("frame_preset"), std::nullopt);
  // 0.3 has no exact binary form; the stored text is the short one, not a long run of digits.
  EXPECT_EQ(stored("frame_position"), "0.3");
  EXPECT_EQ(shown(get_frame_preset(project())), "none at 0.3");
  // The setter doesn't check the range, so NaN arrives in the table. It survives because it is
  // kept as text; SQLite turns a NaN bound as a number into NULL.
  ASSERT_TRUE(set_frame_preset(project(), FramePreset::Vertical916,
                               std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(stored("frame_position"), "NaN");
}

TEST_F(MetaSettings, SourceFrameRateIsStoredAsProbedOrCleared) {
  store("source_frame_rate", "25/1");
  EXPECT_EQ(shown(get_source_frame_rate(project())), "25/1");
  ASSERT_TRUE(clear_source_frame_rate(project()));
  ASSERT_TRUE(clear_source_frame_rate(project()));  // absent already: not an error
  EXPECT_EQ(stored("source_frame_rate"), std::nullopt);

  // 50/2 must stay 50/2, since the probed rate is kept unreduced. A zero numerator deletes the key
  // because the getter would refuse 0/1 as corrupt, and a rate with only one part given is treated
  // as no rate.
  const struct {
    std::optional<uint32_t> num;
    std::optional<uint32_t> den;
    std::optional<std::string> stored;
  } cases[] = {
      {30000, 1001, "30000/1001"},
      {50, 2, "50/2"},
      {0, 1, std::nullopt},
      {0, 5, std::nullopt},
      {25, 0, std::nullopt},
      {25, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A rate from an earlier import has to disappear when the new one is unusable; without this
    // value a setter that did nothing would pass the rows expecting none.
    store("source_frame_rate", "24/1");
    ASSERT_TRUE(store_source_frame_rate(project(), c.num, c.den));
    // The failure message prints a missing part as 0, so the row with 25 and no denominator
    // appears as 25/0.
    EXPECT_EQ(stored("source_frame_rate"), c.stored)
        << c.num.value_or(0) << "/" << c.den.value_or(0);
  }
}

// Checks for writes in two ways: the connection's count of changed rows, and the bytes of the
// project file, which would also show a change that isn't a row change.
TEST_F(MetaSettings, GettersNeverWrite) {
  // Text that isn't valid for the encoded keys is the tempting case, where a getter might repair
  // or drop what it can't decode. The quote and the backslash would also show up a value written
  // back in escaped form.
  for (const auto& [key, getter] : getters()) store(key, "garbage \"\\");
  SqliteConnection& connection = project().connection();
  // In WAL mode new pages go to a side file first. The checkpoint moves them into the main file,
  // so the bytes read next already include the values just stored.
  ASSERT_TRUE(connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
  const std::string before = file_bytes(project().path());
  // Taken after the stores, since the count runs over the whole life of the connection and
  // includes them.
  const int64_t changes = connection.total_changes();
  for (const auto& [key, getter] : getters()) (void)getter(project());
  EXPECT_EQ(connection.total_changes(), changes);
  // Repeated before the second comparison: a write made by a getter could still be in the WAL, and
  // the main file would look unchanged.
  ASSERT_TRUE(connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
  EXPECT_EQ(file_bytes(project().path()), before);
  EXPECT_EQ(stored("caption_style"), "garbage \"\\");
}

// A damaged value names its key, and a long one is quoted only in part.
TEST_F(MetaSettings, DamagedValuesAreCorruptAndQuotedAtMost200Characters) {
  std::string e200;
  for (int i = 0; i < 200; ++i) e200 += "\xc3\xa9";  // é, two bytes each
  // The values are planted with SQL because x'00ff' is a blob, which the text-only store() can't
  // write. The limit counts characters, not bytes: 200 two-byte letters (400 bytes) are quoted
  // whole, while one more character, the "!", is cut off and the full length of 401 bytes is given
  // instead. Each statement replaces the row of the one before.
  const struct {
    std::string_view name;
    std::string sql;
    std::string text;
  } cases[] = {
      {"bytes", "INSERT OR REPLACE INTO meta (key, value) VALUES ('caption_style', x'00ff')",
       "project metadata is corrupt: invalid caption_style: the value is not text"},
      {"200 characters, 400 bytes",
       "INSERT OR REPLACE INTO meta (key, value) VALUES ('caption_style', '" + e200 + "')",
       "project metadata is corrupt: invalid caption_style: \"" + e200 + "\""},
      {"201 characters",
       "INSERT OR REPLACE INTO meta (key, value) VALUES ('caption_style', '" + e200 + "!')",
       "project metadata is corrupt: invalid caption_style: \"" + e200 + "\"… (401 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(project().connection().execute_batch(c.sql));
    const ProjectError error = get_caption_style(project()).error();
    EXPECT_EQ(error.kind, ProjectErrorKind::Corrupt);
    EXPECT_EQ(error.text(), c.text);
  }
  // 1 << 20 is 1,048,576 bytes: the message stays short however large the value is, and the byte
  // count is written with thousands separators.
  store("caption_style", std::string(1 << 20, 'x'));
  EXPECT_EQ(get_caption_style(project()).error().text(),
            "project metadata is corrupt: invalid caption_style: \"" + std::string(200, 'x') +
                "\"… (1,048,576 bytes)");
}

// The inner block ends the first project before the file is opened again, so the third id can only
// come from what was saved on disk.
TEST(AnnotationIds, CountFromOneAcrossAReopen) {
  TempDir folder;
  const auto path = folder / "Talk.vellumcast";
  {
    auto project = create_project(path);
    ASSERT_TRUE(project);
    EXPECT_EQ(allocate_annotation_id(*project), 1);
    EXPECT_EQ(allocate_annotation_id(*project), 2);
  }
  auto project = open_project(path);
  ASSERT_TRUE(project);
  EXPECT_EQ(allocate_annotation_id(*project), 3);
  // The counter holds the next id to hand out, not the last one given: after 3 it is 4.
  EXPECT_EQ(get_meta_value(*project, "next_annotation_id"), "4");
  EXPECT_FALSE(project->connection().in_transaction());
}

// Each counter fails for its own reason: abc is no integer, 0 is below the first id, and
// 9223372036854775807 is the largest int64_t, so there is no following value to store.
TEST(AnnotationIds, UnreadableCounterHandsOutNothing) {
  TempDir folder;
  auto project = create_project(folder / "Talk.vellumcast");
  ASSERT_TRUE(project);
  for (const std::string_view counter : {"abc", "0", "9223372036854775807"}) {
    SCOPED_TRACE(counter);
    ASSERT_TRUE(set_meta_value(project->connection(), "next_annotation_id", counter));
    auto id = allocate_annotation_id(*project);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().text(), "project metadata is corrupt: invalid next_annotation_id: \"" +
                                     std::string(counter) + "\"");
    // The bad counter stays as it was; a reset to 1 would hand out ids that annotations may
    // already use.
    EXPECT_EQ(get_meta_value(*project, "next_annotation_id"), counter);
    // A failed allocation has to end its transaction too. SQLite doesn't nest BEGIN, so one left
    // open would disturb the next round of this loop and any later write on the connection.
    EXPECT_FALSE(project->connection().in_transaction());
  }
}

// Samples the table behind the enum. The names are what existing project files hold, so a changed
// spelling would make stored values look absent. The family key keeps its trailing colon, to which
// a kind is appended, as in standing_text:intro.
TEST(MetaKeys, NamesAndEncodings) {
  EXPECT_EQ(meta_key_name(MetaKey::UndoCursor), "undo_cursor");
  EXPECT_EQ(meta_key_encoding(MetaKey::UndoCursor), MetaEncoding::Integer);
  EXPECT_EQ(meta_key_name(MetaKey::StandingText), "standing_text:");
  EXPECT_EQ(meta_key_encoding(MetaKey::SourceFrameRate), MetaEncoding::FrameRate);
}

}  // namespace
}  // namespace vc
