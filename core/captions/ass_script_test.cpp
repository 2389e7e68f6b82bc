/*
 * Checks the ASS text from the two script writers and the time, colour and word helpers against
 * literal strings. Whole-script tests join a header constant, the expected style lines and the
 * shared events head; tests that care about events alone pass the script through dialogues(),
 * which keeps just the event lines. Burn-in cases get their layout from scale_caption_metrics for
 * a 1080 x 1920 frame, while overlay cases pass 1920 x 1080 directly. Since the expected text is
 * literal, a change of field order, spacing or rounding in the writers has to be mirrored here.
 */
#include "core/captions/ass_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vc {
namespace {

// Stops right after the style Format line, so that style lines can be appended directly. WrapStyle
// 0 lets libass break long captions into lines by itself.
constexpr std::string_view kBurnHeader1080x1920 =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 1080\nPlayResY: 1920\nLayoutResX: 1080\n"
    "LayoutResY: 1920\nWrapStyle: 0\nScaledBorderAndShadow: yes\nYCbCr Matrix: None\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
    "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
    "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";
// The back colour's alpha 7F is 255 - 128, about half see-through. The side margins of 160 leave
// 1080 - 320 = 760 pixels for a line; the 760 units of the cut tests are another measure, 2 lines
// x 19 characters x 20 units.
constexpr std::string_view kClassicStyle =
    "Style: Burn,Montserrat,72,&H00FFFFFF,&H00FFFFFF,&H00000000,&H7F000000,-1,0,0,0,100,100,0,0,"
    "1,6,2,2,160,160,490,-1\n";
// The leading line feed makes the blank line between the sections, so this must follow the last
// style line, or the header itself when there are no styles.
constexpr std::string_view kEventsHead =
    "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
    "Text\n";

CaptionLayout portrait(CaptionStyle style = {}) {
  return scale_caption_metrics(1080, 1920, CaptionPlacement::Bottom, style);
}

// The script's event lines.
std::vector<std::string> dialogues(const std::string& script) {
  std::vector<std::string> lines;
  // Searching on from at + 1 steps past the current match. The line feed is left out of the stored
  // line, and a last line without one would run to the end of the script.
  for (size_t at = script.find("Dialogue: "); at != std::string::npos;
       at = script.find("Dialogue: ", at + 1)) {
    lines.push_back(script.substr(at, script.find('\n', at) - at));
  }
  return lines;
}

// Leaves the phrases empty, so even the word-by-word preset draws this as one plain event unless a
// test fills them in.
TimedCaption caption(std::string text, int64_t start, int64_t end) {
  return {.text = std::move(text), .phrases = {}, .start_ms = start, .end_ms = end};
}

// Without captions the Burn style is still written, unlike the overlay script, whose style block
// is then empty.
TEST(WriteBurnInAssScript, EmptyListGivesHeaderAndStyle) {
  const std::string expected =
      std::string(kBurnHeader1080x1920) + std::string(kClassicStyle) + std::string(kEventsHead);
  EXPECT_EQ(write_burn_in_ass_script(portrait(), {}), expected);
}

TEST(AssTime, RoundsHalfUpToCentiseconds) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  // The carry has to run through all fields: 3,599,995 ms is 359,999.5 centiseconds, which rounds
  // up to 360,000 and so to a full hour. 4 ms and 5 ms sit on either side of the rounding step,
  // and hours grow past two digits instead of wrapping.
  for (const Case c : std::vector<Case>{{0, "0:00:00.00"},
                                        {1500, "0:00:01.50"},
                                        {1'234'567, "0:20:34.57"},
                                        {3'599'995, "1:00:00.00"},
                                        {4, "0:00:00.00"},
                                        {5, "0:00:00.01"},
                                        {-700, "0:00:00.00"},
                                        {360'000'000, "100:00:00.00"}}) {
    EXPECT_EQ(ass_time(c.ms), c.text) << c.ms;
  }
}

// ASS alpha counts transparency, so opaque 255 becomes 00, 128 becomes 255 - 128 = 127 = 7F, and 0
// becomes FF. The third case has four different bytes, so that swapped channels would show.
TEST(AssColour, WritesInverseAlphaBlueGreenRed) {
  EXPECT_EQ(ass_colour({255, 0, 0, 255}), "&H000000FF");
  EXPECT_EQ(ass_colour({255, 255, 255, 128}), "&H7FFFFFFF");
  EXPECT_EQ(ass_colour({0x12, 0xAB, 0x0C, 0}), "&HFF0CAB12");
}

TEST(WriteBurnInAssScript, PlainCaptions) {
  struct Case {
    const char* name;
    CaptionStyle style;
    TimedCaption caption;
    std::vector<std::string> expected;
  };
  const CaptionStyle upper{.text_case = CaptionCase::Upper};
  // Braces and backslashes would start override tags in ASS, hence their replacement by brackets
  // and slashes, and a line feed would end the event line, hence the space. The two fitting lines
  // are 9 + 1 + 9 + 1 + 9 + 1 + 8 = 38 characters; one more "d" forces the cut. The ellipsis
  // counts towards the limit: 45 x's keep 37 plus the ellipsis. In the fallback case the empty
  // font tag after the Greek letter returns to the style's own font.
  const std::vector<Case> cases = {
      {"times", {}, caption("Hi", 0, 1500), {"Dialogue: 0,0:00:00.00,0:00:01.50,Burn,,0,0,0,,Hi"}},
      {"equal start and end skipped", {}, caption("Hi", 700, 700), {}},
      {"end before start skipped", {}, caption("Hi", 700, 600), {}},
      {"sanitised",
       {},
       caption("a{b}c\\d\ne", 0, 10),
       {"Dialogue: 0,0:00:00.00,0:00:00.01,Burn,,0,0,0,,a(b)c/d e"}},
      {"upper case by the full mapping",
       upper,
       caption("straße", 0, 10),
       {"Dialogue: 0,0:00:00.00,0:00:00.01,Burn,,0,0,0,,STRASSE"}},
      // 19 characters a line, 760 units: 38 characters fit whole
      {"two full lines fit",
       {},
       caption("aaaaaaaaa bbbbbbbbb ccccccccc dddddddd", 0, 10),
       {"Dialogue: 0,0:00:00.00,0:00:00.01,Burn,,0,0,0,,aaaaaaaaa bbbbbbbbb ccccccccc dddddddd"}},
      {"cut at a word with an ellipsis",
       {},
       caption("aaaaaaaaa bbbbbbbbb ccccccccc dddddddddd", 0, 10),
       {"Dialogue: 0,0:00:00.00,0:00:00.01,Burn,,0,0,0,,aaaaaaaaa bbbbbbbbb ccccccccc\u2026"}},
      {"one long word cut inside",
       {},
       caption(std::string(45, 'x'), 0, 10),
       {"Dialogue: 0,0:00:00.00,0:00:00.01,Burn,,0,0,0,," + std::string(37, 'x') + "\u2026"}},
      {"fallback with the preset's family",
       {.preset = CaptionPreset::Minimal},
       caption("\u03B1", 0, 10),
       {"Dialogue: 0,0:00:00.00,0:00:00.01,Burn,,0,0,0,,{\\fnNoto Sans Medium}\u03B1{\\fn}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TimedCaption> list = {c.caption};
    EXPECT_EQ(dialogues(write_burn_in_ass_script(portrait(c.style), list)), c.expected);
  }
}

TEST(WriteBurnInAssScript, LongCaptionBudget) {
  // 40 ordinary characters are 800 units, past the 760 of two 19-character lines.
  const std::vector<TimedCaption> list = {
      caption("one two three four five six seven eight", 0, 1000)};
  const auto lines = dialogues(write_burn_in_ass_script(portrait(), list));
  ASSERT_EQ(lines.size(), 1u);
  // Without "eight" and its space, 33 characters remain, 34 with the ellipsis. Matching from the
  // commas that precede the text proves that the start of the caption is kept.
  EXPECT_TRUE(lines[0].ends_with(",,one two three four five six seven\u2026")) << lines[0];
}

// There is one result per word, so a line feed inside a word becomes a space and does not split
// it. The upper-case mapping may lengthen a word, as "ß" becomes "SS".
TEST(CaptionWordAssTexts, SanitisesEachWordInTheCase) {
  const std::vector<TimedWord> words = {{"{a}\\b\nc", 0, 1}, {"straße", 1, 2}};
  EXPECT_EQ(caption_word_ass_texts(words, CaptionCase::AsSpoken),
            (std::vector<std::string>{"(a)/b c", "straße"}));
  EXPECT_EQ(caption_word_ass_texts(words, CaptionCase::Upper),
            (std::vector<std::string>{"(A)/B C", "STRASSE"}));
}

// A word stays lit until the next one starts, not until its own end, so the pauses leave no gap:
// "a" ends at 400 but is drawn to 500. The last word holds to the caption's end, 2000. Each event
// repeats the whole phrase, and the reset tag returns the following words to the style's colour.
TEST(WriteBurnInAssScript, WordByWordLightsEachWord) {
  const CaptionStyle style{.preset = CaptionPreset::WordByWord, .highlight = Highlight::Green};
  TimedCaption cue = caption("a b c", 100, 2000);
  cue.phrases = {{{"a", 100, 400}, {"b", 500, 800}, {"c", 900, 1200}}};
  const std::vector<TimedCaption> list = {cue};
  const std::string script = write_burn_in_ass_script(portrait(style), list);
  EXPECT_NE(script.find("Style: Burn,Montserrat,84,"), std::string::npos);
  const std::vector<std::string> expected = {
      "Dialogue: 0,0:00:00.10,0:00:00.50,Burn,,0,0,0,,{\\1c&H0084DC3D&}a{\\r} b c",
      "Dialogue: 0,0:00:00.50,0:00:00.90,Burn,,0,0,0,,a {\\1c&H0084DC3D&}b{\\r} c",
      "Dialogue: 0,0:00:00.90,0:00:02.00,Burn,,0,0,0,,a b {\\1c&H0084DC3D&}c{\\r}",
  };
  EXPECT_EQ(dialogues(script), expected);
}

TEST(WriteBurnInAssScript, WordByWordPhrasesEndAtTheNextPhrase) {
  const CaptionStyle style{.preset = CaptionPreset::WordByWord, .text_case = CaptionCase::Upper};
  // The events are built from the phrases, not from this text: "Z" appears in the output although
  // it is missing here.
  TimedCaption cue = caption("x y", 0, 3000);
  // The second phrase starts before the first's words: the first word starts
  // at that start K and the second, from 1000 to K, is not lit.
  cue.phrases = {{{"x", 1000, 1100}, {"z", 1000, 1200}}, {{"y", 600, 900}}};
  // The first phrase ends at 600, where "y" starts. "X" therefore runs from 600 to the start of
  // "z" at 1000, "z" would run backwards from 1000 to 600 and gets no event, and "Y" holds from
  // 600 to the caption's end at 3000.
  const std::vector<TimedCaption> list = {cue};
  const std::vector<std::string> expected = {
      "Dialogue: 0,0:00:00.60,0:00:01.00,Burn,,0,0,0,,{\\1c&H000AD6FF&}X{\\r} Z",
      "Dialogue: 0,0:00:00.60,0:00:03.00,Burn,,0,0,0,,{\\1c&H000AD6FF&}Y{\\r}",
  };
  EXPECT_EQ(dialogues(write_burn_in_ass_script(portrait(style), list)), expected);
}

// With no word times to light, the preset falls back to a single event made from the caption's
// text.
TEST(WriteBurnInAssScript, WordByWordWithoutPhrasesIsPlain) {
  const CaptionStyle style{.preset = CaptionPreset::WordByWord};
  const std::vector<TimedCaption> list = {caption("plain", 0, 100)};
  EXPECT_EQ(dialogues(write_burn_in_ass_script(portrait(style), list)),
            std::vector<std::string>{"Dialogue: 0,0:00:00.00,0:00:00.10,Burn,,0,0,0,,plain"});
}

// Border style 3 draws an opaque box in the outline colour, so the fill appears in that field and
// not in the back colour. The see-through fill's alpha 66 is 102, an opacity of 153 out of 255 or
// 60 percent. The margins 172 and 502 exceed Classic's 160 and 490 by the box's outline width of
// 12.
TEST(WriteBurnInAssScript, BoxFillColours) {
  struct Case {
    BoxFill fill;
    const char* style;
  };
  for (
      const Case c : std::vector<Case>{
          {BoxFill::White,
           "Style: Burn,Montserrat SemiBold,64,&H00111111,&H00111111,&H00FFFFFF,&H00000000,0,0,0,0,"
           "100,100,0,0,3,12,0,2,172,172,502,-1\n"},
          {BoxFill::SeeThrough,
           "Style: Burn,Montserrat SemiBold,64,&H00FFFFFF,&H00FFFFFF,&H66000000,&H00000000,0,0,0,0,"
           "100,100,0,0,3,12,0,2,172,172,502,-1\n"},
      }) {
    const std::string script =
        write_burn_in_ass_script(portrait({.preset = CaptionPreset::Box, .box_fill = c.fill}), {});
    EXPECT_NE(script.find(c.style), std::string::npos) << script;
  }
}

// Differs from the burn-in header in WrapStyle as well as in size: 2 turns automatic wrapping off,
// so an overlay breaks at its hard breaks alone.
constexpr std::string_view kOverlayHeader1920x1080 =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nLayoutResX: 1920\n"
    "LayoutResY: 1080\nWrapStyle: 2\nScaledBorderAndShadow: yes\nYCbCr Matrix: None\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
    "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
    "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";

TextOverlayEvent overlay(int64_t id, std::string text, uint32_t lane = 1) {
  return {.id = id,
          .text = std::move(text),
          .start_ms = 0,
          .end_ms = 2000,
          .lane = lane,
          .frame = {5000, 5000, 1000},
          .style = {.look = CaptionPreset::Classic,
                    .font = TextFont::Bold,
                    .text_color = {255, 255, 255, 255},
                    .background = std::nullopt}};
}

TEST(WriteTextOverlayAssScript, NoEventsGiveAnEmptyStyleBlock) {
  const std::string expected = std::string(kOverlayHeader1920x1080) + std::string(kEventsHead);
  EXPECT_EQ(write_text_overlay_ass_script(1920, 1080, {}), expected);
  // A clip whose end equals its start must drop out of both sections; a style without an event
  // would make the script differ from the empty one.
  TextOverlayEvent empty = overlay(3, "x");
  empty.end_ms = empty.start_ms;
  const std::vector<TextOverlayEvent> events = {empty};
  EXPECT_EQ(write_text_overlay_ass_script(1920, 1080, events), expected);
}

// The expected point 889,478 lies left of and above the frame's middle 960,540, because the clip
// is placed within the safe area and not the whole frame. Alignment 5 makes that point the centre
// of the text, and the lane is written as the event's layer.
TEST(WriteTextOverlayAssScript, PlacesTheClipInTheSafeArea) {
  const std::vector<TextOverlayEvent> events = {overlay(7, "Title")};
  const std::string expected =
      std::string(kOverlayHeader1920x1080) +
      "Style: C7,Montserrat,65,&H00FFFFFF,&H00FFFFFF,&H00000000,&H7F000000,-1,0,0,0,100,100,0,0,"
      "1,5,2,5,0,0,0,-1\n" +
      std::string(kEventsHead) +
      "Dialogue: 1,0:00:00.00,0:00:02.00,C7,,0,0,0,,{\\an5\\pos(889,478)}Title\n";
  EXPECT_EQ(write_text_overlay_ass_script(1920, 1080, events), expected);
}

TEST(WriteTextOverlayAssScript, StylesByLookAndBackground) {
  struct Case {
    const char* name;
    TextStyle style;
    const char* line;
  };
  const Rgba white{255, 255, 255, 255};
  // A background selects the box border by being present, whatever its alpha: with alpha 0 the box
  // is still written, with alpha FF. The Box look without a background gets an opaque black box
  // but keeps the clip's own text colour. Minimal without one has no outline, just a shadow of 3.
  // Bold is -1 for the Bold font alone, as the other weights are named through their font family.
  const std::vector<Case> cases = {
      {"background with alpha 0",
       {.look = CaptionPreset::Minimal,
        .font = TextFont::SemiBold,
        .text_color = white,
        .background = Rgba{10, 20, 30, 0}},
       "Style: C1,Montserrat SemiBold,65,&H00FFFFFF,&H00FFFFFF,&HFF1E140A,&H00000000,0,0,0,0,100,"
       "100,0,0,3,12,0,5,0,0,0,-1\n"},
      {"box without background",
       {.look = CaptionPreset::Box,
        .font = TextFont::Medium,
        .text_color = white,
        .background = std::nullopt},
       "Style: C1,Montserrat Medium,65,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,"
       "100,0,0,3,12,0,5,0,0,0,-1\n"},
      {"minimal without background",
       {.look = CaptionPreset::Minimal,
        .font = TextFont::Bold,
        .text_color = {1, 2, 3, 128},
        .background = std::nullopt},
       "Style: C1,Montserrat,65,&H7F030201,&H7F030201,&H00000000,&H99000000,-1,0,0,0,100,100,0,"
       "0,1,0,3,5,0,0,0,-1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextOverlayEvent event = overlay(1, "x");
    event.style = c.style;
    const std::vector<TextOverlayEvent> events = {event};
    const std::string script = write_text_overlay_ass_script(1920, 1080, events);
    EXPECT_NE(script.find(c.line), std::string::npos) << script;
  }
}

TEST(WriteTextOverlayAssScript, TextAndLanes) {
  TextOverlayEvent second = overlay(9, "\u03B1{x}\\");
  second.style.font = TextFont::SemiBold;
  // Both clips share lane 3, so their events keep the input order, and the id in the style name
  // keeps their looks apart.
  const std::vector<TextOverlayEvent> events = {overlay(8, "one\r\ntwo", 3), [&] {
                                                  second.lane = 3;
                                                  return second;
                                                }()};
  const std::string script = write_text_overlay_ass_script(1920, 1080, events);
  EXPECT_NE(script.find("Style: C8,"), std::string::npos);
  EXPECT_NE(script.find("Style: C9,Montserrat SemiBold,"), std::string::npos);
  const std::vector<std::string> expected = {
      "Dialogue: 3,0:00:00.00,0:00:02.00,C8,,0,0,0,,{\\an5\\pos(889,478)}one\\Ntwo",
      "Dialogue: 3,0:00:00.00,0:00:02.00,C9,,0,0,0,,{\\an5\\pos(889,478)}{\\fnNoto Sans "
      "SemiBold}\u03B1({\\fn}x)/",  // "(" is neutral: it stays Greek
  };
  EXPECT_EQ(dialogues(script), expected);
}

}  // namespace
}  // namespace vc
