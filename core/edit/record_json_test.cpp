/*
 * Checks that a record read straight from JSON text matches the same record read through buffered
 * content, and that refused input gives exact messages. `rewritten` takes accepted input through
 * both readers, compares the results and returns the written form, so one string comparison covers
 * the round trip. `content_failure` and `text_failure` each report one reader's message, with "ok"
 * for content that is accepted. Where the two readers differ, the same text goes through both.
 */
#include "core/edit/record_json.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/json/json_testing.h"

namespace vc {
namespace {

using JsonCase = json_testing::Case;
using json_testing::content_failure;
using json_testing::text_failure;

// Reads the text both ways and writes what was read.
template <class T>
std::string rewritten(std::string_view text) {
  // A failure comes back as a string naming the reader or the mismatch, so the failed comparison
  // in the test output shows which step broke.
  auto from_text = read_json_text<T>(text);
  if (!from_text) return "text: " + from_text.error().text();
  auto content = parse_content(text);
  auto from_content = read_content<T>(*content);
  if (!from_content) return "content: " + from_content.error().text();
  const std::string written = to_json_text(*from_text);
  if (to_json_text(*from_content) != written) return "the two readings differ";
  if (parse_value(written) != to_value(*from_text)) return "value tree differs from the text";
  return written;
}

// Already in written form, with members in output order and no spaces, so it must come back
// unchanged. Later cases replace pieces of it by exact match.
constexpr std::string_view kClip =
    R"({"id":4,"clip":7,"at":{"num":5,"den":2},"duration":{"num":3,"den":1},"lane":1,)"
    R"("frame":{"cx":500,"cy":500,"size":250},"content":{"kind":"text","text":"Hello",)"
    R"("style":{"look":"box","font":"bold","textColor":{"r":255,"g":255,"b":255,"a":255}}}})";

TEST(RecordJson, WritesTheCommonForms) {
  EXPECT_EQ(rewritten<ConnectedClip>(kClip), kClip);
  // A record may also be an array with its fields by position: 10 is `percent`, and the inner pair
  // is the anchor's `x` and `y`.
  EXPECT_EQ(rewritten<ClipZoom>(R"([10,[{"num":1,"den":2},{"num":1,"den":2}]])"),
            R"({"percent":10,"anchor":{"x":{"num":1,"den":2},"y":{"num":1,"den":2}}})");
  EXPECT_EQ(rewritten<TransitionSpec>(R"({"duration":{"num":1,"den":100},"kind":"crossfade"})"),
            R"({"kind":"crossfade","duration":{"num":1,"den":100}})");
  EXPECT_EQ(rewritten<ConnectedContent>(R"({"asset":12,"kind":"image"})"),
            R"({"kind":"image","asset":12})");
  // In array form the first element is the tag and the rest are that variant's fields, so 7 is the
  // asset.
  EXPECT_EQ(rewritten<ConnectedContent>(R"(["video",7])"), R"({"kind":"video","asset":7})");
  // A member of another variant is skipped, and not written back.
  EXPECT_EQ(rewritten<ConnectedContent>(
                R"({"kind":"text","asset":3,"text":"a","style":["minimal","medium",[1,2,3,4]]})"),
            R"({"kind":"text","text":"a","style":{"look":"minimal","font":"medium",)"
            R"("textColor":{"r":1,"g":2,"b":3,"a":4}}})");
}

TEST(RecordJson, TextStyleBackgroundIsLeftOutWhenAbsent) {
  constexpr std::string_view kPlain =
      R"({"look":"box","font":"bold","textColor":{"r":255,"g":255,"b":255,"a":255}})";
  // Besides the plain form: an explicit null, an array that stops before the optional field, an
  // array with null in its place, and a unit variant written as a map, next to an unknown `size`
  // member that is skipped.
  for (std::string_view text :
       {kPlain,
        std::string_view(R"({"look":"box","font":"bold","textColor":)"
                         R"({"r":255,"g":255,"b":255,"a":255},"background":null})"),
        std::string_view(R"(["box","bold",{"r":255,"g":255,"b":255,"a":255}])"),
        std::string_view(R"(["box","bold",[255,255,255,255],null])"),
        std::string_view(R"({"look":{"box":null},"font":"bold","size":3,)"
                         R"("textColor":[255,255,255,255]})")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(rewritten<TextStyle>(text), kPlain);
  }
  EXPECT_EQ(rewritten<TextStyle>(R"(["wordByWord","semiBold",[0,0,0,255],[1,1,1,128]])"),
            R"({"look":"wordByWord","font":"semiBold","textColor":{"r":0,"g":0,"b":0,"a":255},)"
            R"("background":{"r":1,"g":1,"b":1,"a":128}})");
}

TEST(RecordJson, RefusesFromBufferedContent) {
  // Three elements are enough for a style, yet the message for two says 4 because it counts the
  // optional background too. Five elements fail as a surplus instead, with a message that does not
  // name the struct.
  const JsonCase style_cases[] = {
      {R"(["box","bold"])", "invalid length 2, expected struct TextStyle with 4 elements"},
      {R"(["box","bold",[1,2,3,4],null,5])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"look":"wordByWordHighlight","font":"bold","textColor":[1,2,3,4]})",
       "unknown variant `wordByWordHighlight`, expected one of `classic`, `box`, `minimal`, "
       "`wordByWord`"},
      {R"({"look":"box","font":{"medium":1},"textColor":[1,2,3,4]})",
       "invalid type: integer `1`, expected unit"},
      {R"({"look":"box","font":2,"textColor":[1,2,3,4]})",
       "invalid type: integer `2`, expected string or map"},
      {R"({"look":"box","font":"bold","textColor":[1,2,3,256]})",
       "invalid value: integer `256`, expected u8"},
      {R"({"look":"box","font":"bold","textColor":{"r":1,"g":2,"b":3}})", "missing field `a`"},
      {R"({"look":"box","font":"bold","textColor":[1,2,3]})",
       "invalid length 3, expected struct Rgba with 4 elements"},
      {"7", "invalid type: integer `7`, expected struct TextStyle"},
  };
  for (const JsonCase& c : style_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(content_failure<TextStyle>(c.text), c.expected);
  }
  // The tag is taken off before elements are counted, so `["text"]` has length 0 and
  // `["image",1,2]` has length 2. An empty array has no tag to take, so it reports the missing
  // `kind` instead of a length.
  const JsonCase content_cases[] = {
      {R"(["text"])",
       "invalid length 0, expected struct variant ConnectedContent::Text with 2 elements"},
      {"[]", "missing field `kind`"},
      {R"({"kind":"image","kind":"image","asset":1})", "duplicate field `kind`"},
      {R"({"kind":"picture","asset":1})",
       "unknown variant `picture`, expected one of `text`, `image`, `video`"},
      {R"({"kind":3,"asset":1})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"(["image",1,2])", "invalid length 2, expected 1 element in sequence"},
      {"null", "invalid type: null, expected internally tagged enum ConnectedContent"},
  };
  for (const JsonCase& c : content_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(content_failure<ConnectedContent>(c.text), c.expected);
  }
  // The index names the variant only inside buffered content.
  EXPECT_EQ(content_failure<ConnectedContent>(R"({"kind":1,"asset":1})"), "ok");
  EXPECT_EQ(text_failure<ConnectedContent>(R"({"kind":1,"asset":1})"),
            "invalid type: integer `1`, expected variant identifier at line 1 column 9");
}

TEST(RecordJson, ConnectedClipFieldsAreRequiredAndBoundedByWidthOnly) {
  const std::string clip(kClip);
  // `from` must occur in `kClip`: otherwise `find` gives `npos` and `replace` throws. Only the
  // first occurrence is replaced.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string text = clip;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Runs to the end of the text, the clip's own closing brace included, which is why its
  // replacement is "}" and not an empty string.
  const std::string content_member = clip.substr(clip.find(R"(,"content")"));
  const std::pair<std::string, std::string_view> cases[] = {
      {with(content_member, "}"), "missing field `content`"},
      {R"({"clip":7,"at":[5,2],"duration":[3,1],"lane":1,"frame":[500,500,250]})",
       "missing field `id`"},
      {with(R"("lane":1)", R"("lane":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {with(R"("lane":1)", R"("lane":-1)"), "invalid value: integer `-1`, expected u32"},
      {with(R"("cx":500)", R"("cx":65536)"), "invalid value: integer `65536`, expected u16"},
      {with(R"("frame":{"cx":500,"cy":500,"size":250})", R"("frame":null)"),
       "invalid type: null, expected struct ConnectedFrame"},
      {with(R"({"cx":500,"cy":500,"size":250})", "[500,500]"),
       "invalid length 2, expected struct ConnectedFrame with 3 elements"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(content_failure<ConnectedClip>(text), expected);
  }
  // These numbers fit their types, which is all that reading checks. The list keeps the built
  // strings alive while `text` views them.
  for (std::string_view text :
       {with(R"("lane":1)", R"("lane":0)"), with(R"("cx":500)", R"("cx":10001)"),
        with(R"("size":250)", R"("size":0,"note":"x")")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(content_failure<ConnectedClip>(text), "ok");
  }
  // The text reader stops at the eighth element, the `1` at character 46. Buffered content holds
  // the whole array, so it can report the length 8.
  EXPECT_EQ(text_failure<ConnectedClip>(R"([4,7,[5,2],[3,1],1,[500,500,250],["image",9],1])"),
            "trailing characters at line 1 column 46");
  EXPECT_EQ(content_failure<ConnectedClip>(R"([4,7,[5,2],[3,1],1,[500,500,250],["image",9],1])"),
            "invalid length 8, expected 7 elements in sequence");
}

TEST(RecordJson, ChoicesUseTheirLowerCaseNames) {
  // Column 6 is the closing quote, since the name is judged only after the whole string has been
  // read.
  EXPECT_EQ(text_failure<TransitionKind>(R"("fade")"),
            "unknown variant `fade`, expected `crossfade` at line 1 column 6");
  EXPECT_EQ(content_failure<TransitionFacet>(R"("Audio")"),
            "unknown variant `Audio`, expected `video` or `audio`");
  EXPECT_EQ(content_failure<TrimCut>(R"({"remove":{}})"), "ok");
  EXPECT_EQ(to_json_text(TrimCut::Remove), R"("remove")");
  EXPECT_EQ(to_json_text(TextFont::SemiBold), R"("semiBold")");
}

}  // namespace
}  // namespace vc
