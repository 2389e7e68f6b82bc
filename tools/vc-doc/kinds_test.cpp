/*
 * Checks the kinds by feeding JSON text through their rewrite functions and comparing the exact
 * output or failure text. The helpers run and run_value find a kind by name, call its text or
 * value road and fold success, failure and a missing kind into one string, so a test is a plain
 * string comparison. The failure texts include line and column, so a change in the JSON reader's
 * wording or positions shows up here too.
 */
#include "tools/vc-doc/kinds.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

// Builds a string from two characters, high digit first: 0xa3 gives "a3".
std::string fmt_hex(uint8_t byte) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  return {kDigits[byte >> 4], kDigits[byte & 0xf]};
}

// The kind must have a text road, because it is called without a null check; the kinds named in
// these tests all do.
std::string run(std::string_view kind, std::string_view text) {
  const DocKind* found = find_doc_kind(kind);
  if (found == nullptr) return "no such kind";
  auto result = found->rewrite(text);
  return result ? *result : "failure: " + result.error().text();
}

std::string run_value(std::string_view kind, std::string_view text) {
  const DocKind* found = find_doc_kind(kind);
  if (found == nullptr || found->rewrite_value == nullptr) return "no such value kind";
  auto result = found->rewrite_value(text);
  return result ? *result : "failure: " + result.error().text();
}

// --value reads the text into the value tree first: the last of repeated keys
// wins, and failures carry no position.
TEST(VcDocKinds, TheValueRoadDecodesAsARequestField) {
  // The same text goes down both roads. The value road keeps the last mode, while the text road
  // stops at column 19, the closing quote of the second "mode" key.
  EXPECT_EQ(run_value("burn-in", R"({"mode":"on","mode":"off"})"), R"({"mode":"off"})");
  EXPECT_EQ(run("burn-in", R"({"mode":"on","mode":"off"})"),
            "failure: duplicate field `mode` at line 1 column 19");
  EXPECT_EQ(run_value("rational", "[7]"),
            "failure: invalid length 1, expected struct Rational with 2 elements");
  EXPECT_EQ(run_value("caption-format", R"({"srt":1,"vtt":2})"),
            "failure: invalid value: map, expected map with a single key");
  // An empty array is accepted, and all three fields come out with their defaults.
  EXPECT_EQ(run_value("audition-treatment", "[]"),
            R"({"loudness":null,"cleanup":false,"room_echo":false})");
  EXPECT_EQ(run_value("range-point", "[4,[0,1]]"), R"({"clip":4,"at":{"num":0,"den":1}})");
  // Keys come out sorted, and b keeps its last value, 3. The text road of the same kind keeps both
  // order and repeats, as the next test shows.
  EXPECT_EQ(run_value("json", R"({"b":1,"a":2,"b":3})"), R"({"a":2,"b":3})");
  EXPECT_EQ(run_value("launcher-summary", "{}"), "no such value kind");
}

TEST(VcDocKinds, RewritesOrGivesTheExactFailure) {
  // One input covers several rules: 1e3 becomes 1000.0, -0 becomes -0.0, the escape becomes the
  // two UTF-8 bytes c3 a9, spaces go, and both b members stay in place.
  EXPECT_EQ(run("json", " {\"b\" : 1e3, \"a\":[-0, \"\\u00e9\"], \"b\":null} "),
            "{\"b\":1000.0,\"a\":[-0.0,\"\xc3\xa9\"],\"b\":null}");
  EXPECT_EQ(run("json", ""), "failure: EOF while parsing a value at line 1 column 0");
  // The fraction is kept as given and not reduced to 1/2.
  EXPECT_EQ(run("rational", "[4,8]"), R"({"num":4,"den":8})");
  // Column 6 is the 3, the first element beyond the two that a rational takes.
  EXPECT_EQ(run("rational", "[1,2,3]"), "failure: trailing characters at line 1 column 6");
  EXPECT_EQ(run("nothing", "1"), "no such kind");
}

// The forms replies carry: a command's absent optional fields become null, and
// a connected clip's content is written "kind" first, without a background it
// does not have.
TEST(VcDocKinds, CommandAndConnectedClipFormsOfReplies) {
  EXPECT_EQ(
      run("command", R"({"title":"Intro","kind":"AddLabel","id":5,"start_word":1,"end_word":3})"),
      R"({"kind":"AddLabel","id":5,"start_word":1,"end_word":3,"title":"Intro","note":null})");
  EXPECT_EQ(run("command", R"({"kind":"MoveClips","first":2,"last":4})"),
            R"({"kind":"MoveClips","first":2,"last":4,"before":null})");
  // The short array forms are read and written back as objects: the frame's three numbers become
  // cx, cy and size, and the style's parts become look, font and textColor.
  EXPECT_EQ(run("connected-clip",
                R"({"id":3,"clip":1,"at":[2,1],"duration":[5,2],"lane":1,"frame":[960,540,500],)"
                R"("content":{"style":["box","bold",[1,2,3,4]],"text":"Hi","kind":"text"}})"),
            R"({"id":3,"clip":1,"at":{"num":2,"den":1},"duration":{"num":5,"den":2},"lane":1,)"
            R"("frame":{"cx":960,"cy":540,"size":500},"content":{"kind":"text","text":"Hi",)"
            R"("style":{"look":"box","font":"bold","textColor":{"r":1,"g":2,"b":3,"a":4}}}})");
}

// A 1 × 1 frame: the header length 0xa3, the header, then the 4 pixel bytes.
TEST(VcDocKinds, FrameMessageGivesTheBytesAsHex) {
  // The expected header carries stride and is_opaque, although the input below leaves both out.
  const std::string header =
      R"({"seq":0,"width":1,"height":1,"stride":4,"format":"rgba8","color_space":"bt709",)"
      R"("range":"full","output_pts_num":0,"output_pts_den":1,"is_opaque":true,"seek_seq":7})";
  // The header length 163, or 0xa3, as four bytes with the lowest first.
  std::string expected = "a3000000";
  // Asserted so that the test stops here if the header text is edited without updating the length
  // prefix above.
  ASSERT_EQ(header.size(), 0xa3u);
  for (const char c : header) expected += fmt_hex(static_cast<uint8_t>(c));
  expected += "00ff10ab";
  const std::string input =
      R"({"header":{"seq":0,"width":1,"height":1,"format":"rgba8","color_space":"bt709",)"
      R"("range":"full","output_pts_num":0,"output_pts_den":1,"seek_seq":7},"pixels":"00FF10ab"})";
  EXPECT_EQ(run("frame-message", input), expected);

  // Stops just before the pixels value, so each case below can append its own bad one. The header
  // itself reads correctly, which leaves the pixels as the only cause of failure.
  const std::string odd = R"({"header":{"seq":0,"width":1,"height":1,"format":"rgba8",)"
                          R"("color_space":"bt709","range":"full","output_pts_num":0,)"
                          R"("output_pts_den":1},"pixels":)";
  EXPECT_EQ(run("frame-message", odd + R"("abc"})"),
            "failure: `pixels` has an odd count of hex digits: 3");
  EXPECT_EQ(run("frame-message", odd + R"("0g"})"),
            "failure: `pixels` has a non-hex character at offset 1: 'g'");
}

// The report's JSON, then its text line.
TEST(VcDocKinds, PlaybackReportFromSamplesAndTotals) {
  // Two samples 40 ms apart, at 10 and 50, give the 40.0 ms interval, and 25 frames a second gives
  // the budget of 1000 / 25 = 40.0 ms. The end at 90 ms becomes a wallS of 0.09.
  const std::string out =
      run("playback-report", R"({"startS":0,"pumpFps":25,"sourceFps":null,"samples":[)"
                             R"({"wall":10,"render":2,"frame":0,"clock":0,"lateness":0},)"
                             R"({"wall":50,"render":3,"frame":0.04,"clock":0.04,"lateness":0}],)"
                             R"("wallEndMs":90,"clockEndS":0.08})");
  EXPECT_TRUE(out.starts_with(R"({"source":null,"startPositionS":0.0,"wallS":0.09,)")) << out;
  // With sourceFps null there is no rate to work out an expected frame count from, so
  // framesExpected is null.
  EXPECT_NE(out.find(R"("framesPresented":2,"distinctFrames":2,"framesExpected":null,)"),
            std::string::npos)
      << out;
  // Starting the match at the closing brace and newline also pins how the JSON and the text line
  // are joined.
  EXPECT_TRUE(out.ends_with(
      "}\nstart 0.0s | first frame 10 ms, first audio 50 ms (engine –, handed off –, pump –, "
      "decoder – ms) | dropped – (source fps unknown) | produce p50 2.0 p99 3.0 max 3.0 ms "
      "(budget 40.0) | interval p50 40.0 p99 40.0 ms | late p50 0.0 p99 0.0 ms | hitch 0.0 ms/s "
      "| A/V |p99| 0 ms | stalls 0 (0 ms, longest gap 40 ms) | underrun 0 ms | held back 0"))
      << out;
  // Column 25 is the closing brace: a field can be called missing only once the object has ended.
  EXPECT_EQ(run("playback-report", R"({"startS":0,"pumpFps":25})"),
            "failure: missing field `samples` at line 1 column 25");
}

}  // namespace
}  // namespace vc
