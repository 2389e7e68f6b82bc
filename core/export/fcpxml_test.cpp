/*
 * Holds the FCPXML export to exact text, from the whole document down to the helpers it is built
 * with. The document tests feed an edit model and a list of sources through document() into
 * write_fcpxml_document, then compare the full text or look for telling fragments, and some also
 * have xmllint parse the result. The later tests call the time, URL, path, name and probe
 * functions directly with tables of inputs and expected outputs. Models and sources are built anew
 * on each call, so a test can alter its copy freely.
 */
#include "core/export/fcpxml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/edit/word_view_testing.h"
#include "core/export/fcpxml_testing.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using namespace vc::testing;
using ::testing::HasSubstr;
using ::testing::Not;

// Seven words over a 10 s source; [4, 7) is cut away, so the word "cut" and
// the chapter and range anchored on it are orphaned.
EditModel cut_model() {
  EditModel model;
  // The angle brackets in word 3 force XML escaping in caption text. Word 7 ends at 9.5 s, short
  // of the source's end at 10 s, so the last caption is shorter than the clip that holds it.
  model.transcript = transcript(q(10), {word(1, q(0), q(1), "Welcome"), word(2, q(1), q(2), "to"),
                                        word(3, q(2), q(3), "<the>"), word(4, q(3), q(4), "show."),
                                        word(5, q(5), q(6), "cut"), word(6, q(7), q(8), "Back"),
                                        word(7, q(8), q(19, 2), "again")});
  // Clip 1 plays 4 s and clip 2 plays 3 s, so the sequence lasts 7 s and source second 7 lands at
  // second 4 of the timeline.
  model.edit_state = state_with({clip(1, q(0), q(4)), clip(2, q(7), q(10))});
  model.edit_state.chapters = {{1, {1, "Intro"}}, {2, {6, "Part & two"}}, {3, {5, "Gone"}}};
  // The first range runs from word 2 to word 6 and so spans the cut; it has to come out as one
  // marker in each clip.
  model.edit_state.export_ranges = {{1, {2, 6, "Best bit"}}, {2, {5, 5, "Cut range"}}};
  return model;
}

// The default file name carries a non-ASCII letter, spaces and an ampersand, so it must be escaped
// one way as an XML attribute and another way as a URL. No start timecode is set, which makes the
// asset start at 0/1s.
TimelineSource hd_source(std::string path = "/media/Café & Co.mp4") {
  TimelineSource source;
  source.frame_rate = q(25);
  source.path = std::move(path);
  source.content_hash = "abc123";
  source.width = 1920;
  source.height = 1080;
  source.source_id = 1;
  source.duration = q(10);
  return source;
}

std::string document(const EditModel& model, const std::vector<TimelineSource>& sources,
                     bool include_captions = false, bool punctuation_cues = false) {
  // The error is read only when the expectation fails, because gtest evaluates the streamed
  // message on that branch alone. The check is not fatal, so the empty fallback string lets the
  // calling test go on and report its own mismatches.
  auto text = write_fcpxml_document(model, sources, include_captions, punctuation_cues);
  EXPECT_TRUE(text.has_value()) << fcpxml_error_text(text.error());
  return text.value_or("");
}

// Checks that the text is well-formed XML, not that it follows the FCPXML schema, since xmllint
// gets no validation option. The temporary directory must outlive the command, and a machine
// without xmllint fails the check.
bool xmllint_accepts(const std::string& text) {
  TempDir dir;
  const auto file = dir.write("timeline.fcpxml", text);
  return run_command("xmllint --noout '" + file.string() + "' 2>&1").status == 0;
}

TEST(FcpxmlDocument, GoldenDocumentWithCaptionsChaptersAndRanges) {
  const std::string text = document(cut_model(), {hd_source()}, true);
  // The comparison is exact, so attribute order, indentation and the absence of a final line feed
  // all count. Clip 2 has offset 3604/1s, the sequence start of 3600 s plus the 4 s of clip 1. Its
  // caption runs from 7 s to the end of word 7, which is 2.5 s or 62.5 frames at 25 fps, and is
  // written as 63 whole frames, 63/25s. The range "Best bit" gives 3 s in clip 1 (1 to 4) and 1 s
  // in clip 2 (7 to 8).
  EXPECT_EQ(text, R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml>
<fcpxml version="1.11">
  <resources>
    <format id="r1" name="FFVideoFormat" frameDuration="1/25s" width="1920" height="1080"/>
    <asset id="r2" name="Café &amp; Co.mp4" format="r1" start="0/1s" duration="10/1s" hasAudio="1" audioSources="1" audioChannels="2" audioRate="48000" hasVideo="1">
      <media-rep kind="original-media" src="file:///media/Caf%C3%A9%20%26%20Co.mp4"/>
      <metadata>
        <md key="com.vellumcast.hash" value="abc123"/>
      </metadata>
    </asset>
  </resources>
  <library>
    <event name="Café &amp; Co.mp4">
      <project name="Café &amp; Co.mp4">
        <sequence format="r1" duration="7/1s" tcStart="3600/1s" tcFormat="NDF" audioLayout="stereo" audioRate="48000">
          <spine>
            <asset-clip start="0/1s" tcFormat="NDF" ref="r2" enabled="1" duration="4/1s" offset="3600/1s" format="r1" name="Café &amp; Co.mp4">
              <adjust-transform anchor="0 0" scale="1 1" position="0 0"/>
              <caption lane="1" offset="0/1s" name="Welcome to &lt;the&gt; show. Back again" duration="4/1s" start="3600/1s" role="iTT?captionFormat=ITT.en" enabled="1">
                <text placement="bottom">
                  <text-style ref="ts1">Welcome to &lt;the&gt; show. Back again</text-style>
                </text>
                <text-style-def id="ts1">
                  <text-style font=".AppleSystemUIFont" fontSize="13" fontFace="Regular" fontColor="1 1 1 1" backgroundColor="0 0 0 0.9"/>
                </text-style-def>
              </caption>
              <marker start="0/1s" duration="1/25s" value="Intro"/>
              <marker start="1/1s" duration="3/1s" value="Best bit"/>
            </asset-clip>
            <asset-clip start="7/1s" tcFormat="NDF" ref="r2" enabled="1" duration="3/1s" offset="3604/1s" format="r1" name="Café &amp; Co.mp4">
              <adjust-transform anchor="0 0" scale="1 1" position="0 0"/>
              <caption lane="1" offset="7/1s" name="Welcome to &lt;the&gt; show. Back again" duration="63/25s" start="3600/1s" role="iTT?captionFormat=ITT.en" enabled="1">
                <text placement="bottom">
                  <text-style ref="ts2">Welcome to &lt;the&gt; show. Back again</text-style>
                </text>
                <text-style-def id="ts2">
                  <text-style font=".AppleSystemUIFont" fontSize="13" fontFace="Regular" fontColor="1 1 1 1" backgroundColor="0 0 0 0.9"/>
                </text-style-def>
              </caption>
              <marker start="7/1s" duration="1/25s" value="Part &amp; two"/>
              <marker start="7/1s" duration="1/1s" value="Best bit"/>
            </asset-clip>
          </spine>
        </sequence>
      </project>
    </event>
  </library>
</fcpxml>)");
  EXPECT_TRUE(xmllint_accepts(text));
}

// The frame duration is the inverse of the frame rate, so 25 fps gives 1/25s. A missing or zero
// rate falls back to 1001/30000s, and the size is written only when both width and height are
// known.
TEST(FcpxmlDocument, FormatLineByFrameRateAndSize) {
  TimelineSource unknown_rate = hd_source();
  unknown_rate.frame_rate.reset();
  TimelineSource zero_rate = hd_source();
  zero_rate.frame_rate = Rational{0, 1};
  TimelineSource width_only = hd_source();
  width_only.height.reset();
  TimelineSource drop_frame = hd_source();
  drop_frame.frame_rate = Rational{30000, 1001};
  drop_frame.width = 1080;
  drop_frame.height = 1920;
  struct Case {
    std::string name;
    std::vector<TimelineSource> sources;
    std::string format;
  };
  const std::string kNtsc = R"(<format id="r1" name="FFVideoFormat" frameDuration="1001/30000s")";
  const Case cases[] = {
      {"25 fps at 1920x1080",
       {hd_source()},
       R"(<format id="r1" name="FFVideoFormat" frameDuration="1/25s" width="1920" height="1080"/>)"},
      {"rate unknown", {unknown_rate}, kNtsc + R"( width="1920" height="1080"/>)"},
      {"rate 0/1", {zero_rate}, kNtsc + R"( width="1920" height="1080"/>)"},
      {"no source", {}, kNtsc + "/>"},
      {"width without height",
       {width_only},
       R"(<format id="r1" name="FFVideoFormat" frameDuration="1/25s"/>)"},
      {"portrait at 29.97", {drop_frame}, kNtsc + R"( width="1080" height="1920"/>)"},
  };
  for (const Case& c : cases) {
    const std::string text = document(cut_model(), c.sources);
    // Comparing all matching lines, not a fragment, also proves that the document has exactly one
    // format element.
    EXPECT_EQ(lines_with(text, "<format "), c.format + "\n") << c.name;
    EXPECT_TRUE(xmllint_accepts(text)) << c.name;
  }
}

TEST(FcpxmlDocument, WithoutSourcesTheSpineIsNamelessAndAssetless) {
  const std::string text = document(cut_model(), {});
  // The space after the tag name matters: without it the needle would also match asset-clip
  // elements.
  EXPECT_THAT(text, Not(HasSubstr("<asset ")));
  EXPECT_EQ(lines_with(text, "<event"), "<event name=\"\">\n");
}

// The format takes id r1, so the first asset is r2 and the second r3. In the URL the space, hash
// and percent sign of the file name become %20, %23 and %25, while the name attribute keeps them
// as they are.
TEST(FcpxmlDocument, AssetsCountFromR2WithTheirStartTimecode) {
  TimelineSource second = hd_source("/media/b roll#2 100%.mov");
  second.start_timecode = q(3600);
  second.duration = q(7, 2);
  second.content_hash = "def456";
  const std::string text = document(cut_model(), {hd_source(), second});
  EXPECT_THAT(
      text,
      HasSubstr(
          R"(<asset id="r3" name="b roll#2 100%.mov" format="r1" start="3600/1s" duration="7/2s" )"));
  EXPECT_THAT(text, HasSubstr(R"(src="file:///media/b%20roll%232%20100%25.mov"/>)"));
  EXPECT_THAT(text, HasSubstr(R"(<md key="com.vellumcast.hash" value="def456"/>)"));
  // Every clip still refers to the first asset.
  EXPECT_THAT(text, Not(HasSubstr(R"(ref="r3")")));
}

// The first call turns punctuation cues on with captions off, to show that the cue switch alone
// adds no caption.
TEST(FcpxmlDocument, CaptionsOnlyWhenAskedWhateverThePunctuationSwitch) {
  EXPECT_THAT(document(cut_model(), {hd_source()}, false, true), Not(HasSubstr("<caption")));
  EXPECT_THAT(document(cut_model(), {hd_source()}, true, false), HasSubstr("<caption"));
}

TEST(FcpxmlDocument, OrphanedChaptersAndRangesGiveNoMarker) {
  const std::string text = document(cut_model(), {hd_source()});
  // The surviving chapter is checked first, so that the two absences below cannot pass merely
  // because no markers were written at all.
  EXPECT_THAT(text, HasSubstr(R"(value="Intro"/>)"));
  EXPECT_THAT(text, Not(HasSubstr("Gone")));
  EXPECT_THAT(text, Not(HasSubstr("Cut range")));
}

TEST(FcpxmlDocument, ChaptersAndRangesOnMissingWordsAreDropped) {
  EditModel model = cut_model();
  model.edit_state.chapters = {{1, {404, "missing anchor"}}};
  // Word 2 exists and word 404 does not; one missing end is enough to drop the whole range.
  model.edit_state.export_ranges = {{1, {2, 404, "missing end"}}};
  EXPECT_THAT(document(model, {hd_source()}), Not(HasSubstr("<marker")));
}

// Times are written in lowest terms, so 50/100 becomes 1/2s and 0/7 becomes 0/1s. The pair 0/0 has
// a greatest common divisor of 0 and must come out undivided, and the largest 64-bit numerator
// must survive unchanged.
TEST(FcpxmlTime, ReducedPartsAndTheLetterS) {
  struct Case {
    Rational t;
    std::string text;
  };
  const Case cases[] = {{{0, 1}, "0/1s"},
                        {{0, 7}, "0/1s"},
                        {{3, 2}, "3/2s"},
                        {{3600, 1}, "3600/1s"},
                        {{1001, 30000}, "1001/30000s"},
                        {{50, 100}, "1/2s"},
                        {{0, 0}, "0/0s"},
                        {{INT64_MAX, 1}, "9223372036854775807/1s"}};
  for (const Case& c : cases) EXPECT_EQ(fcpxml_time(c.t), c.text);
}

// Letters, digits, hyphen, dot, underscore and tilde stay as they are, and slashes stay as
// separators. Other characters are encoded byte by byte in uppercase hex, so the two UTF-8 bytes
// of ç become %C3%A7.
TEST(FileUrl, PercentEncodesAllButUnreservedBytesAndSlashes) {
  struct Case {
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"/media/take-1_a.b~c.mov", "file:///media/take-1_a.b~c.mov"},
      {"/media/my take #3 (100%).mov", "file:///media/my%20take%20%233%20%28100%25%29.mov"},
      {"/ça/日.mp4", "file:///%C3%A7a/%E6%97%A5.mp4"},
      {"/a&b/'q'\"", "file:///a%26b/%27q%27%22"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_url(c.path), c.url);
}

TEST(MediaPath, CleanedLexicallyThenResolved) {
  TempDir dir;
  const auto take = dir.write("media/take.mov", "x");
  std::filesystem::create_directories(dir / "media/day1");
  std::filesystem::create_symlink(take, dir / "link.mov");
  struct Case {
    std::string path;
    std::string normalized;
  };
  // The expected values are built on this root, so it has to be free of symlinks itself for the
  // resolved paths to match.
  const std::string root = dir.path().string();
  // The explicit length keeps the NUL byte inside the string, where a plain literal would end at
  // it. Such a path is expected back unchanged.
  const std::string with_nul = root + std::string("/media/take.mov\0/other", 21);
  const Case cases[] = {
      {"/media/./day1/../take.mov", "/media/take.mov"},  // vanished: the cleaned path
      {"/../x.mov", "/x.mov"},
      {"/a/b/../../../c.mov", "/c.mov"},
      {"//a///b/./c.mov", "/a/b/c.mov"},
      {"../rel/./x.mov", "rel/x.mov"},
      {root + "/media/./day1/../take.mov", root + "/media/take.mov"},
      {root + "/link.mov", root + "/media/take.mov"},
      {root + "/media/day1/", root + "/media/day1"},
      {with_nul, with_nul},
  };
  for (const Case& c : cases) {
    // Native strings are compared because path equality works element by element and would
    // overlook doubled separators.
    EXPECT_EQ(normalize_media_path(c.path).native(), c.normalized) << c.path;
  }
}

// A trailing slash or dot is skipped to reach the last real name, while an empty path, the root or
// a final ".." gives "untitled". A byte that is not valid UTF-8 turns into the replacement
// character, EF BF BD, which keeps the name usable in a UTF-8 document.
TEST(MediaPath, DisplayNameIsTheFinalName) {
  struct Case {
    std::string path;
    std::string name;
  };
  const Case cases[] = {
      {"/media/Café & Co.mp4", "Café & Co.mp4"},
      {"take.mov", "take.mov"},
      {"/media/folder/", "folder"},
      {"/media/take.mov/.", "take.mov"},
      {"/", "untitled"},
      {"", "untitled"},
      {"/media/..", "untitled"},
      {"/media/bad\xFF.mov", "bad\xEF\xBF\xBD.mov"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_display_name(c.path), c.name) << c.path;
}

TEST(ProbeSourceFormat, RateTimecodeAndDisplaySizeOfARealFile) {
  TempDir dir;
  // The timecode of one hour is expected back as 3600 s.
  const auto video =
      make_media(dir, "tc.mp4", test_video_args("64x36", "25", 5) + " -timecode 01:00:00:00");
  // The stream is copied and only the rotation metadata is added, so the coded picture stays 64x36
  // and the expected 36x64 has to come from applying the rotation.
  const auto rotated = make_media(dir, "rotated.mp4",
                                  "-i '" + video.string() + "' -metadata:s:v:0 rotate=90 -c copy");
  const auto audio = make_media(dir, "tone.wav", "-f lavfi -i sine=duration=0.2");
  EXPECT_EQ(probe_source_format(video), (SourceFormat{q(25), q(3600), 64u, 36u}));
  EXPECT_EQ(probe_source_format(rotated), (SourceFormat{q(25), q(3600), 36u, 64u}));
  // A file without video and a file that does not exist both give the default format, so a caller
  // cannot tell them apart from this result.
  EXPECT_EQ(probe_source_format(audio), SourceFormat{});
  EXPECT_EQ(probe_source_format(dir / "gone.mp4"), SourceFormat{});
}

}  // namespace
}  // namespace vc
