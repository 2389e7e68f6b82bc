/*
 * Checks which road a probe-limited open takes and which files open at all. The road is compared
 * as well as the success, since a fallback would otherwise look just like a kept short probe.
 * Valid media comes from make_media; broken files and playlists are written byte by byte.
 */
#include "core/media/media_open.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/env.h"
#include "core/media/internal/probe_road.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::TempDir;

std::filesystem::path write_bytes(const TempDir& dir, const std::string& name,
                                  const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the caller gets the path.
  std::ofstream(dir / name, std::ios::binary) << bytes;
  return dir / name;
}

TEST(ProbeLimits, OnlyACompleteMatroskaFileKeepsTheShortProbe) {
  TempDir dir;
  const std::string audio = "-f lavfi -i sine=sample_rate=48000:duration=1 -c:a pcm_s16le";
  struct Case {
    std::filesystem::path path;
    ProbeRoad road;
    bool opens;
  };
  // tiny.mkv has only three of the four magic bytes, so it never counts as Matroska. fake.mkv has
  // all four followed by zeros: the short probe is tried, fails, and the plain open fails too.
  const Case cases[] = {
      {make_media(dir, "talk.mkv", audio), ProbeRoad::ShortProbe, true},
      {make_media(dir, "talk.webm", "-f lavfi -i sine=duration=1 -c:a libopus"),
       ProbeRoad::ShortProbe, true},
      {make_media(dir, "talk.wav", audio), ProbeRoad::NotMatroska, true},
      {write_bytes(dir, "tiny.mkv", "\x1a\x45\xdf"), ProbeRoad::NotMatroska, false},
      {write_bytes(dir, "fake.mkv", std::string("\x1a\x45\xdf\xa3") + std::string(64, '\0')),
       ProbeRoad::FellBack, false},
      {dir / "missing.mkv", ProbeRoad::NotMatroska, false},
  };
  for (const Case& c : cases) {
    const LimitedOpen opened = open_input_with_probe_limits_traced(c.path, false);
    EXPECT_EQ(opened.road, c.road) << c.path.filename();
    EXPECT_EQ(opened.input.has_value(), c.opens) << c.path.filename();
    // With the full-probe switch on the short probe is never tried.
    const LimitedOpen full = open_input_with_probe_limits_traced(c.path, true);
    EXPECT_EQ(full.road, ProbeRoad::FullProbeSwitch) << c.path.filename();
    // The switch may change the road but not the outcome, so the same opens value holds for both
    // calls.
    EXPECT_EQ(full.input.has_value(), c.opens) << c.path.filename();
  }
}

// Run twice by ctest: once as it is and once with VELLUMCAST_FFMPEG_FULL_PROBE=YES.
TEST(ProbeLimits, FollowTheFullProbeSwitchOfTheProcess) {
  TempDir dir;
  const std::filesystem::path path =
      make_media(dir, "talk.mkv", "-f lavfi -i sine=duration=1 -c:a pcm_s16le");
  // The expected value is worked out from the environment here, so the same test body holds for
  // both runs.
  const bool full =
      switch_from_value(env_value("VELLUMCAST_FFMPEG_FULL_PROBE"), kOnForOneTrueOrYesAnyCase);
  EXPECT_EQ(ffmpeg_full_probe(), full);
  EXPECT_EQ(open_input_with_probe_limits_traced(path, ffmpeg_full_probe()).road,
            full ? ProbeRoad::FullProbeSwitch : ProbeRoad::ShortProbe);
  EXPECT_TRUE(open_input_with_probe_limits(path));
}

TEST(MediaOpen, RefusesAPathWithANulByte) {
  // The length of 14 is needed because a plain literal would end at the NUL, after the 9
  // characters of "/tmp/talk".
  const auto opened = open_input(std::string("/tmp/talk\0.mkv", 14));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, R"(path must not contain a NUL byte, got "talk\0.mkv")");
}

// A playlist or a container outside the supported ones does not open, so a
// crafted file cannot make FFmpeg fetch a URL or read other files.
TEST(MediaOpen, OpensOnlyLocalFilesOfTheSupportedContainers) {
  TempDir dir;
  const std::filesystem::path inner =
      make_media(dir, "inner.wav", "-f lavfi -i sine=duration=1 -c:a pcm_s16le");
  // The FLAC file is sound media whose demuxer is not on the whitelist. The concat list names
  // inner.wav, which exists and opens by itself below, so its refusal is not due to a missing
  // target.
  const std::filesystem::path cases[] = {
      make_media(dir, "talk.flac", "-f lavfi -i sine=duration=1"),
      write_bytes(dir, "list.m3u8",
                  "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:9/x.ts\n"
                  "#EXT-X-ENDLIST\n"),
      write_bytes(dir, "concat.ffconcat", "ffconcat version 1.0\nfile inner.wav\n"),
  };
  for (const std::filesystem::path& path : cases) {
    EXPECT_FALSE(open_input(path)) << path.filename();
  }
  EXPECT_TRUE(open_input(inner));
  // A name that looks like a protocol is still a file name.
  std::filesystem::copy_file(inner, dir / "http:clip.wav");
  // This works because open_with_options puts "file:" in front, so "http:" stays part of the name.
  EXPECT_TRUE(open_input(dir / "http:clip.wav"));
}

}  // namespace
}  // namespace vc
