/*
 * Checks the two tier rules, the density test and the timestamp conversion on plain values, then
 * whole index builds on small files that make_media generates in a temporary directory. The rule
 * tests need no file, so a failure there points at the arithmetic rather than at FFmpeg. The file
 * tests call build_media_index_traced, which also reports the tier that produced the index,
 * because an equal index could come from another tier unnoticed.
 */
#include "core/media/media_index.h"

#include <gtest/gtest.h>

#include "core/media/internal/index_tier.h"
#include "core/media/media_open.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::TempDir;

std::vector<Rational> seconds(std::initializer_list<int64_t> whole) {
  std::vector<Rational> times;
  for (int64_t s : whole) times.push_back(rational_whole(s));
  return times;
}

// The times run from 0 to count - 1, so every_second(95) has 95 entries and ends at 94.
std::vector<Rational> every_second(int64_t count) {
  std::vector<Rational> times;
  for (int64_t s = 0; s < count; ++s) times.push_back(rational_whole(s));
  return times;
}

// The lambda unwraps with value(), which throws on an error, so an unexpected overflow fails the
// test instead of comparing as none.
TEST(MediaIndexRules, TimestampsInSeconds) {
  auto time = [](int64_t timestamp, AVRational time_base) {
    return index_time_seconds(timestamp, time_base).value();
  };
  EXPECT_EQ(time(90000, {1, 90000}), std::optional(rational_whole(1)));
  // -1024/48000 is a little below 0 and counts as 0; it is neither dropped nor kept negative.
  EXPECT_EQ(time(-1024, {1, 48000}), std::optional(rational_whole(0)));
  // 3 × 2/4 is 6/4, which has to come out in lowest terms as 3/2.
  EXPECT_EQ(time(3, {2, 4}), std::optional(rational_reduce(3, 2)));
  // AV_NOPTS_VALUE is the lowest 64-bit integer, so it has to be recognized before negative times
  // are turned into 0.
  EXPECT_EQ(time(AV_NOPTS_VALUE, {1, 1000}), std::optional<Rational>());
  // Half of INT64_MAX times 4 is about twice the 64-bit range, and a denominator of 1 leaves
  // nothing to cancel.
  const auto overflow = index_time_seconds(INT64_MAX / 2, {4, 1});
  ASSERT_FALSE(overflow);
  EXPECT_EQ(media_index_error_text(overflow.error()),
            "timestamp not representable: rational arithmetic overflowed i64 range");
}

TEST(MediaIndexRules, Tiers) {
  // The two absences differ: no_stream is an empty outer optional and asks for nothing, while
  // no_index is a stream that exists with its entries missing.
  const std::optional<StreamEntries> no_stream;
  const std::optional<StreamEntries> no_index = StreamEntries{};
  auto entries = [](std::vector<Rational> times) {
    return std::optional<StreamEntries>(StreamEntries{std::move(times)});
  };
  // 95 s is no multiple of 30, so it shows that the count rounds up: 95/30 is 3.17, and 4
  // keyframes are needed. Audio needs 95 entries in tier 1 but only 4 in tier 2.
  const Rational d95 = rational_whole(95);
  const Rational d0 = rational_whole(0);
  struct Case {
    const char* name;
    std::optional<StreamEntries> video;
    std::optional<StreamEntries> audio;
    Rational duration;
    std::optional<IndexLists> tier1;
    std::optional<IndexLists> tier2;
  };
  // Each row gives the result of both tiers for the same input. With keyframes at 0, 1, 2 and 60
  // the count of 4 is enough for tier 1, but 60 lies 35 s before the end, so tier 2 refuses. With
  // 94 audio entries it is the other way round: one too few for tier 1, plenty for tier 2.
  const Case cases[] = {
      {"95 s with 4 video keyframes passes", entries(seconds({0, 30, 60, 90})), no_stream, d95,
       IndexLists{seconds({0, 30, 60, 90}), {}}, IndexLists{seconds({0, 30, 60, 90}), {}}},
      {"95 s with 3 video keyframes falls through", entries(seconds({0, 40, 80})), no_stream, d95,
       std::nullopt, std::nullopt},
      {"tier 2 needs the last keyframe within 30 s of the end", entries(seconds({0, 1, 2, 60})),
       no_stream, d95, IndexLists{seconds({0, 1, 2, 60}), {}}, std::nullopt},
      {"audio needs one entry per second in tier 1", no_stream, entries(every_second(94)), d95,
       std::nullopt, IndexLists{{}, every_second(94)}},
      {"audio with one entry per second", no_stream, entries(every_second(95)), d95,
       IndexLists{{}, every_second(95)}, IndexLists{{}, every_second(95)}},
      {"a present stream without an index fails both", entries(seconds({0, 30, 60, 90})), no_index,
       d95, std::nullopt, IndexLists{seconds({0, 30, 60, 90}), {}}},
      {"good video with bad audio keeps the video alone", entries(seconds({0, 30, 60, 90})),
       entries(seconds({0})), d95, std::nullopt, IndexLists{seconds({0, 30, 60, 90}), {}}},
      {"no video and bad audio falls through to the scan", no_stream, entries(seconds({0})), d95,
       std::nullopt, std::nullopt},
      {"bad video fails tier 2 whatever the audio", entries(seconds({0})),
       entries(every_second(95)), d95, std::nullopt, std::nullopt},
      {"a duration of 0 skips the counts and tier 2", entries(seconds({0})), entries(seconds({0})),
       d0, IndexLists{seconds({0}), seconds({0})}, std::nullopt},
      {"a duration of 0 still needs entries", no_index, entries(seconds({0})), d0, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index_lists_from_demuxer(c.video, c.audio, c.duration), c.tier1) << c.name;
    EXPECT_EQ(index_lists_after_seek(c.video, c.audio, c.duration), c.tier2) << c.name;
  }
}

TEST(MediaIndexRules, Density) {
  // An empty list fails even at a duration of 0, since at least one entry is needed.
  EXPECT_FALSE(media_index_entry_density_ok({}, rational_whole(0)));
  // Both limits are inclusive: 30 s needs one entry, and an entry exactly 30 s before the end
  // still passes.
  EXPECT_TRUE(media_index_entry_density_ok(seconds({0}), rational_whole(30)));
  // 30.5 s needs two entries, and 0 is also more than 30 s from the end. Adding an entry at 1
  // mends both, as it lies 29.5 s before the end.
  EXPECT_FALSE(media_index_entry_density_ok(seconds({0}), rational_reduce(61, 2)));
  EXPECT_TRUE(media_index_entry_density_ok(seconds({0, 1}), rational_reduce(61, 2)));
  // One entry is enough for 1 s, so the refusal comes from the test of the last entry, at a time
  // where adding 30 would leave the 64-bit range.
  EXPECT_FALSE(media_index_entry_density_ok({Rational{INT64_MAX, 1}}, rational_whole(1)));
}

// 25 frames per second with a keyframe interval of 25 puts a keyframe on each whole second, 0 to
// 9. Scene-cut detection is off because it could insert more. The file has no audio stream, which
// must not count as a missing index.
TEST(MediaIndex, KeyframesOfAnMp4ComeFromTheDemuxer) {
  const TempDir dir;
  const std::filesystem::path mp4 =
      make_media(dir, "gop.mp4",
                 "-f lavfi -i testsrc=size=32x32:rate=25:duration=10 -c:v libx264 -preset "
                 "ultrafast -g 25 -keyint_min 25 -sc_threshold 0");
  const auto built = build_media_index_traced(mp4);
  ASSERT_TRUE(built) << media_index_error_text(built.error());
  EXPECT_EQ(built->tier, IndexTier::Demuxer);
  EXPECT_EQ(built->index.video_keyframes, every_second(10));
  EXPECT_TRUE(built->index.audio_packets.empty());
  EXPECT_EQ(built->index.duration, rational_whole(10));
  EXPECT_EQ(build_media_index(mp4), built->index);
}

// The last check runs the packet scan directly and expects the same index, so the reported tier
// and the returned data must agree.
TEST(MediaIndex, WavAndMp3TakeThePacketScan) {
  const TempDir dir;
  const std::string sine = "-f lavfi -i sine=sample_rate=8000:duration=1 ";
  for (const auto& [name, codec] :
       {std::pair{"a.wav", "-c:a pcm_s16le"}, std::pair{"a.mp3", "-c:a libmp3lame"}}) {
    const std::filesystem::path file = make_media(dir, name, sine + codec);
    const auto built = build_media_index_traced(file);
    ASSERT_TRUE(built) << name << ": " << media_index_error_text(built.error());
    EXPECT_EQ(built->tier, IndexTier::PacketScan) << name;
    EXPECT_TRUE(built->index.video_keyframes.empty());
    ASSERT_GT(built->index.audio_packets.size(), 1u) << name;
    EXPECT_EQ(built->index.audio_packets.front(), rational_whole(0)) << name;
    EXPECT_TRUE(std::ranges::is_sorted(built->index.audio_packets)) << name;
    EXPECT_EQ(scan_media_index_packets(file), built->index) << name;
  }
}

TEST(MediaIndex, AacPrimingGivesNegativeTimesThatBecomeZeroOnce) {
  const TempDir dir;
  const std::filesystem::path mp4 =
      make_media(dir, "aac.mp4", "-f lavfi -i sine=sample_rate=48000:duration=1 -c:a aac");
  // The container's own index starts before 0.
  auto input = open_input(mp4);
  // These assertions establish the precondition: unless the container's index really starts below
  // 0, the checks further down would show nothing about negative times.
  ASSERT_TRUE(input);
  AVStream* stream = (*input)->streams[0];
  ASSERT_GT(avformat_index_get_entries_count(stream), 1);
  ASSERT_LT(avformat_index_get_entry(stream, 0)->timestamp, 0);

  const auto built = build_media_index_traced(mp4);
  ASSERT_TRUE(built) << media_index_error_text(built.error());
  EXPECT_EQ(built->tier, IndexTier::Demuxer);
  const std::vector<Rational>& packets = built->index.audio_packets;
  ASSERT_GE(packets.size(), 2u);
  EXPECT_EQ(packets[0], rational_whole(0));
  EXPECT_GT(packets[1], rational_whole(0));
  // With greater_equal, adjacent_find looks for a neighbour pair that does not rise, so reaching
  // the end means strictly ascending times and no second 0.
  EXPECT_TRUE(std::ranges::adjacent_find(packets, std::greater_equal<>{}) == packets.end());
}

// The failed open has to come back as an error with FFmpeg's own text, not as an empty index.
TEST(MediaIndex, AMissingFileIsADemuxError) {
  const TempDir dir;
  const auto built = build_media_index(dir / "missing.mp4");
  ASSERT_FALSE(built);
  EXPECT_EQ(media_index_error_text(built.error()), "ffmpeg demux error: No such file or directory");
}

}  // namespace
}  // namespace vc
