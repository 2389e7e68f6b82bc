/*
 * Checks the text form of the launcher summary in both directions, with one full document and its
 * matching struct as the common base. Writing is compared character by character, which fixes the
 * member order and the lack of spaces. Reading is looser, and the tests show which differences it
 * accepts. Many of the refused texts are the full document with one spot changed.
 */
#include "core/project/launcher_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vc {
namespace {

// The cases below edit this text by searching it, so the version has to stay its first "1", and
// each replaced value has to be found first at its own member.
constexpr std::string_view kFull =
    R"({"v":1,"openingWords":"Hello there","firstClipSourceStartMicros":1500000,)"
    R"("firstClipDurationMicros":4000000,"sourceContentHash":"ab12","outputDurationMicros":9000000})";

LauncherSummary full_summary() {
  return {"Hello there", 1500000, 4000000, "ab12", 9000000};
}

TEST(LauncherSummaryDocument, WritesVersionFirstAndLeavesOutAnUnknownDuration) {
  EXPECT_EQ(serialize_launcher_summary(full_summary()), kFull);

  // Negative times and an empty hash are written and read back unchanged, and the quotes in the
  // words are escaped. Only the missing duration leaves no member behind.
  LauncherSummary unknown{"\"quoted\"", -5, std::nullopt, "", -1};
  const std::string text = serialize_launcher_summary(unknown);
  EXPECT_EQ(text, R"({"v":1,"openingWords":"\"quoted\"","firstClipSourceStartMicros":-5,)"
                  R"("sourceContentHash":"","outputDurationMicros":-1})");
  EXPECT_EQ(launcher_summary_from_json_text(text), unknown);
}

TEST(LauncherSummaryDocument, ReadsTheCurrentVersion) {
  LauncherSummary no_duration = full_summary();
  no_duration.first_clip_duration_micros.reset();
  LauncherSummary later_words = full_summary();
  later_words.opening_words = "second";
  // The second text has another order, "v" after the other known members, unknown members and a
  // trailing space. In the third, an explicit null means the same as a missing duration, although
  // the writer never produces it.
  const struct {
    std::string text;
    LauncherSummary expected;
  } cases[] = {
      {std::string(kFull), full_summary()},
      {R"({"extra":[1,{"a":null}],"outputDurationMicros":9000000,"sourceContentHash":"ab12",)"
       R"("firstClipDurationMicros":4000000,"firstClipSourceStartMicros":1500000,)"
       R"("openingWords":"Hello there","v":1,"more":true} )",
       full_summary()},
      {R"({"v":1,"openingWords":"Hello there","firstClipSourceStartMicros":1500000,)"
       R"("firstClipDurationMicros":null,"sourceContentHash":"ab12","outputDurationMicros":9000000})",
       no_duration},
      {R"({"v":1,"openingWords":"first","openingWords":"second","firstClipSourceStartMicros":1500000,)"
       R"("firstClipDurationMicros":4000000,"sourceContentHash":"ab12","outputDurationMicros":9000000})",
       later_words},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher_summary_from_json_text(c.text), c.expected) << c.text;
  }
}

// Never an error: each of these is simply no summary.
TEST(LauncherSummaryDocument, AnythingElseGivesNoSummary) {
  // Puts another token in place of the version's "1" at index 5: "1.0" gives
  // {"v":1.0,"openingWords"… and leaves the rest as it was.
  const auto with_v = [](std::string_view v) {
    // Pieces appended rather than replace(), which g++ 12 at -O3 misreads as an
    // overlapping copy.
    const size_t at = kFull.find('1');
    std::string text(kFull.substr(0, at));
    text += v;
    text += kFull.substr(at + 1);
    return text;
  };
  // Starts at the comma before the member and stops short of the next comma, so for
  // "sourceContentHash" the neighbours stay joined by one comma.
  const auto without = [](std::string_view member) {
    std::string text(kFull);
    const size_t at = text.find(member);
    const size_t end = text.find(',', at);
    return text.erase(at - 1, end - at + 1);
  };
  // The version has to be the integer token 1, so even 1.0 and 1e0 are refused.
  // 9223372036854775808 is one more than an int64_t can hold. The clip duration may be absent, but
  // a present one of the wrong type, "4" as text, still spoils the whole summary.
  const std::string cases[] = {
      with_v("2"),
      with_v("1.0"),
      with_v("1e0"),
      with_v("\"1\""),
      with_v("-1"),
      R"({"openingWords":"Hello","firstClipSourceStartMicros":0,"sourceContentHash":"",)"
      R"("outputDurationMicros":0})",
      "[1,\"Hello\",0,null,\"\",0]",
      "",
      "   ",
      std::string(kFull) + " x",
      std::string(kFull).substr(0, 40),
      without("\"outputDurationMicros\""),
      without("\"openingWords\""),
      without("\"sourceContentHash\""),
      without("\"firstClipSourceStartMicros\""),
      std::string(kFull).replace(std::string(kFull).find("1500000"), 7, "1.5"),
      std::string(kFull).replace(std::string(kFull).find("9000000"), 7, "9223372036854775808"),
      std::string(kFull).replace(std::string(kFull).find("4000000"), 7, "\"4\""),
      std::string(kFull).replace(std::string(kFull).find("\"ab12\""), 6, "12"),
      R"({"v":1,"deep":)" + std::string(200, '[') + std::string(200, ']') + "}",
  };
  for (const auto& text : cases) {
    EXPECT_EQ(launcher_summary_from_json_text(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace vc
