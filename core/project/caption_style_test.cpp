/*
 * Checks the JSON form of a caption style: the exact text both ways, the member values that fall
 * back to defaults, and the texts that must fail. The tables hold whole documents, so they cover
 * the record reader and the lenient choice reader together. The last test reads a preset on its
 * own to show the strict reading beside the lenient one.
 */
#include "core/project/caption_style.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vc {
namespace {

std::string written(const CaptionStyle& style) {
  std::string out;
  serialize_caption_style(style, out);
  return out;
}

CaptionStyle with_size(CaptionSize size) {
  CaptionStyle style;
  style.size = size;
  return style;
}

CaptionStyle with_case(CaptionCase text_case) {
  CaptionStyle style;
  style.text_case = text_case;
  return style;
}

TEST(CaptionStyleDocument, WritesEveryMemberAndReadsBack) {
  // Every member differs from its default, so one that was dropped or swapped would show.
  const CaptionStyle spoken_word{CaptionPreset::WordByWord, CaptionSize::L, CaptionCase::Upper,
                                 BoxFill::SeeThrough, Highlight::Cyan};
  const struct {
    CaptionStyle style;
    std::string_view text;
  } cases[] = {
      {CaptionStyle{},
       R"({"preset":"classic","size":"m","case":"asSpoken","boxFill":"black","highlight":"yellow"})"},
      {spoken_word,
       R"({"preset":"wordByWord","size":"l","case":"upper","boxFill":"seeThrough","highlight":"cyan"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.style), c.text);
    // The result equals a style only when it holds one, so a failed read fails here too.
    EXPECT_EQ(caption_style_from_json_text(c.text), c.style) << c.text;
  }
}

// An unreadable member takes its default and the others keep what was read.
TEST(CaptionStyleDocument, BadMembersTakeTheirDefaults) {
  CaptionStyle box_green;
  box_green.preset = CaptionPreset::Box;
  box_green.highlight = Highlight::Green;
  CaptionStyle minimal_small;
  minimal_small.preset = CaptionPreset::Minimal;
  minimal_small.size = CaptionSize::S;
  CaptionStyle box;
  box.preset = CaptionPreset::Box;

  // An array is read by position, preset first and size second, and may stop early; in the last
  // case the unreadable 7 still leaves "l" to the size. The object form counts only with a single
  // member whose value is null. "Upper" giving the default shows that names are matched with their
  // letter case.
  const struct {
    std::string_view text;
    CaptionStyle expected;
  } cases[] = {
      {"{}", CaptionStyle{}},
      {" [ ] ", CaptionStyle{}},
      {R"({"size":"s"})", with_size(CaptionSize::S)},
      {R"({"highlight":"green","preset":"box"})", box_green},
      {R"({"preset":"wordByWordHighlight"})", CaptionStyle{}},
      {R"({"size":"xl"})", CaptionStyle{}},
      {R"({"size":"M"})", CaptionStyle{}},
      {R"({"size":"medium"})", CaptionStyle{}},
      {R"({"size":1})", CaptionStyle{}},
      {R"({"size":true,"case":[]})", CaptionStyle{}},
      {R"({"case":"Upper"})", CaptionStyle{}},
      {R"({"boxFill":null})", CaptionStyle{}},
      {R"({"case":{"upper":null}})", with_case(CaptionCase::Upper)},
      {R"({"case":{"upper":null,"asSpoken":null}})", CaptionStyle{}},
      {R"({"case":{}})", CaptionStyle{}},
      {R"({"case":{"upper":1}})", CaptionStyle{}},
      {R"({"case":{"upper":{}}})", CaptionStyle{}},
      {R"({"font":"bold","size":"l"})", with_size(CaptionSize::L)},
      {R"(["minimal","s"])", minimal_small},
      {R"(["box"])", box},
      {R"([7,"l"])", with_size(CaptionSize::L)},
  };
  for (const auto& c : cases) {
    auto read = caption_style_from_json_text(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().text();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

TEST(CaptionStyleDocument, FailsOnlyForTheShapeOfTheText) {
  // The lenient read still parses the whole value, so deep nesting fails although a shallow array
  // would give the default. Column 137 is the 127th bracket, which together with the object makes
  // the 128th open level.
  const std::string too_deep =
      R"({"preset":)" + std::string(128, '[') + std::string(128, ']') + "}";
  // A repeated name is reported at its closing quote: in the first text the second "preset" fills
  // columns 17 to 24. It fails even when the earlier value was unreadable.
  const struct {
    std::string text;
    std::string_view expected;
  } cases[] = {
      {R"({"preset":"box","preset":"minimal"})", "duplicate field `preset` at line 1 column 24"},
      {R"({"preset":"nope","preset":"box"})", "duplicate field `preset` at line 1 column 25"},
      {R"({"highlight":1,"highlight":1})", "duplicate field `highlight` at line 1 column 26"},
      {R"(["classic","m","asSpoken","black","yellow","extra"])",
       "trailing characters at line 1 column 44"},
      {R"({"preset":"box"} x)", "trailing characters at line 1 column 18"},
      {R"("box")", "invalid type: string \"box\", expected struct CaptionStyle at line 1 column 5"},
      {"null", "invalid type: null, expected struct CaptionStyle at line 1 column 4"},
      {too_deep, "recursion limit exceeded at line 1 column 137"},
      {R"({"preset":[1,2})", "expected `,` or `]` at line 1 column 15"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto read = caption_style_from_json_text(c.text);
    // No case expects "ok", so a text that reads without an error fails the check.
    EXPECT_EQ(read ? "ok" : read.error().text(), c.expected) << c.text;
  }
}

// Where the preset is a connected text's look it is read strictly.
TEST(CaptionStyleDocument, LookOfATextStyleStaysStrict) {
  // The same name takes the default as a style's member in the table above.
  auto look = read_json_text<CaptionPreset>(R"("wordByWordHighlight")");
  ASSERT_FALSE(look);
  EXPECT_EQ(look.error().message,
            "unknown variant `wordByWordHighlight`, expected one of `classic`, `box`, `minimal`, "
            "`wordByWord`");
}

}  // namespace
}  // namespace vc
