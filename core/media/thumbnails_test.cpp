/*
 * Checks thumbnails from the size and snapping arithmetic through cached decoding to the bytes of
 * the packed buffer. The fixture encodes one numbered clip for the suite and empties the
 * process-wide cache before a test, so the cache totals below count that test's tiles alone. The
 * size, snapping and buffer tests need no media file and run without the fixture.
 */
#include "core/media/thumbnails.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/media/internal/thumbnail_tiles.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::header_of;
class ThumbnailsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    // Frame numbers in the luma, 25 fps, keyframes at 0 and 2 s.
    numbered_ = new std::filesystem::path(testing::make_media(
        *dir_, "numbered.mp4",
        "-f lavfi -i \"nullsrc=size=192x108:rate=25:duration=4,geq=lum='N':cb=128:cr=128\" "
        "-c:v libx264 -qp 0 -g 50 -sc_threshold 0 -bf 0 -pix_fmt yuv420p"));
  }
  static void TearDownTestSuite() {
    delete numbered_;
    delete dir_;
  }
  void SetUp() override { clear_thumbnail_cache(); }

  static inline testing::TempDir* dir_ = nullptr;
  static inline std::filesystem::path* numbered_ = nullptr;
};

TEST_F(ThumbnailsTest, BuffersOfNoTimesAndOfAudio) {
  const std::vector<uint8_t> none = render_thumbnail_tiles(*numbered_, {}, 90, 0, std::nullopt);
  // The header is the 12 characters of {"tiles":[]}, hence 0x0c in the lowest of the four length
  // bytes.
  EXPECT_EQ(std::vector<uint8_t>(none.begin(), none.begin() + 4),
            (std::vector<uint8_t>{0x0c, 0, 0, 0}));
  EXPECT_EQ(header_of(none), R"({"tiles":[]})");
  // Sound has no picture size, so no decode plan is made and the times come back as empty tiles
  // instead of an error.
  const auto tone = testing::make_media(*dir_, "tone.wav", "-f lavfi -i sine=duration=1");
  const int64_t times[] = {0, 500000};
  const std::vector<uint8_t> audio = render_thumbnail_tiles(tone, times, 90, 0, std::nullopt);
  EXPECT_EQ(header_of(audio),
            R"({"tiles":[{"tMicros":0,"ptsMicros":0,"width":0,"height":0,"offset":0,"len":0},)"
            R"({"tMicros":500000,"ptsMicros":500000,"width":0,"height":0,"offset":0,"len":0}]})");
}

TEST(ThumbnailSizes, FollowTheDisplayAspect) {
  EXPECT_EQ(thumbnail_width(1920, 1080, 90), 160u);
  EXPECT_EQ(thumbnail_width(1920, 1080, 45), 80u);
  // 1080 × 90 / 1920 is 50.625, which rounds to 51 and is then raised to the even 52.
  EXPECT_EQ(thumbnail_width(1080, 1920, 90), 52u);
  EXPECT_EQ(thumbnail_width(std::nullopt, 1080, 90), 90u);
  for (const auto& [asked, clamped] :
       {std::pair{0u, 2u}, std::pair{1u, 2u}, std::pair{2u, 2u}, std::pair{300u, 256u}}) {
    EXPECT_EQ(clamp_thumbnail_height(asked), clamped) << asked;
  }
}

TEST(ThumbnailSnapping, TakesTheEarlierKeyframeOnATie) {
  const std::vector<Rational> keyframes{rational_whole(0), rational_whole(2)};
  const int64_t times[] = {1'000'000};
  // Both keyframes are exactly 1,000,000 µs away: the window includes its edge, and the tie goes
  // to 0. A window one microsecond smaller leaves the time as it is.
  EXPECT_EQ(snap_thumbnail_times(times, &keyframes, 1'000'000), std::vector<int64_t>{0});
  EXPECT_EQ(snap_thumbnail_times(times, &keyframes, 999'999), std::vector<int64_t>{1'000'000});
  EXPECT_EQ(snap_thumbnail_times(times, nullptr, 5'000'000), std::vector<int64_t>{1'000'000});
}

TEST_F(ThumbnailsTest, RepeatsComeFromTheCacheAndShareTheirPixels) {
  // With a window of 0.3 s the first two times snap to the keyframe at 0, while 1 s is a full
  // second from both keyframes and stays.
  const int64_t times[] = {100'000, 200'000, 1'000'000};
  const std::vector<ExtractedTile> first = extract_thumbnails(*numbered_, times, 90, 300'000, {});
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].pts_micros, 0);
  EXPECT_EQ(first[1].pts_micros, 0);
  ASSERT_TRUE(first[0].pixels && first[1].pixels);
  // Shared pointers compare by address, so this proves one buffer and not two equal ones.
  EXPECT_EQ(first[0].pixels, first[1].pixels) << "one keyframe, one shared picture";
  EXPECT_EQ(first[1].t_micros, 200'000);
  EXPECT_EQ(first[2].pts_micros, 1'000'000);
  EXPECT_EQ(first[0].width, 160u);
  const size_t cached = thumbnail_cache_bytes();
  // Two pictures are held for three tiles: 160 × 90 × 4 is 57,600 bytes, twice that 115,200.
  EXPECT_EQ(cached, size_t{160} * 90 * 4 * 2);
  const std::vector<uint8_t> buffer = write_thumbnail_tiles(first);
  EXPECT_EQ(render_thumbnail_tiles(*numbered_, times, 90, 300'000, {}), buffer);
  EXPECT_EQ(thumbnail_cache_bytes(), cached) << "nothing new was decoded";
}

TEST_F(ThumbnailsTest, ATileIsTheFrameTheFfmpegCommandDecodes) {
  // At 25 fps 1.48 s is frame 37, away from both keyframes. Height 108 is the clip's own, so no
  // scaling enters the comparison.
  const int64_t times[] = {1'480'000};
  const std::vector<ExtractedTile> tiles = extract_thumbnails(*numbered_, times, 108, 0, {});
  ASSERT_TRUE(tiles.at(0).pixels);
  // With -ss after -i, ffmpeg decodes from the start and discards frames up to the time instead of
  // seeking. od prints the four bytes of the first pixel in decimal.
  const testing::CommandOutput run =
      testing::run_command("ffmpeg -v error -nostdin -i '" + numbered_->string() +
                           "' -ss 1.48 -frames:v 1 -f rawvideo -pix_fmt rgba - | od -An -tu1 -N4");
  std::istringstream expected(run.out);
  for (size_t c = 0; c < 4; ++c) {
    int value = 0;
    expected >> value;
    EXPECT_NEAR(tiles[0].pixels->at(c), value, 2) << c;
  }
}

TEST_F(ThumbnailsTest, PastItsCapacityTheCacheDropsTheOldest) {
  const auto wide = testing::make_media(
      *dir_, "wide.mp4", "-f lavfi -i testsrc2=size=1920x108:rate=25:duration=1 -c:v libx264 -g 1");
  std::vector<int64_t> times;
  for (int64_t i = 0; i < 16; ++i) times.push_back(i * 40'000);
  const std::vector<ExtractedTile> tiles = extract_thumbnails(wide, times, 256, 0, {});
  // 1920 × 256 / 108 rounds to 4551 and becomes 4552, so a tile takes 4,661,248 bytes. Fourteen
  // make 65,257,472, under the limit of 67,108,864; fifteen would make 69,918,720.
  const size_t tile = size_t{4552} * 256 * 4;
  ASSERT_EQ(tiles.back().width, 4552u);
  EXPECT_EQ(thumbnail_cache_bytes(), 14 * tile) << "14 tiles fit in 64 MiB, 15 do not";
}

TEST_F(ThumbnailsTest, ASupersededRequestGivesEmptyTiles) {
  const auto counter = std::make_shared<std::atomic<uint64_t>>(3);
  const int64_t times[] = {0};
  // The empty cache matters here: a cached tile is returned without a look at the counter.
  const std::vector<ExtractedTile> tiles =
      extract_thumbnails(*numbered_, times, 90, 0, ThumbnailSupersede{counter, 2});
  EXPECT_FALSE(tiles.at(0).pixels);
  EXPECT_EQ(tiles[0].pts_micros, 0);
}

TEST(ThumbnailBuffer, TilesPastTheOffsetRangeAreWrittenEmpty) {
  // With a pixel area limited to 10 bytes, the second 8-byte tile would carry
  // the offset past it (as 4 GiB does for the 32-bit offset of the wire).
  const auto pixels = std::make_shared<const std::vector<uint8_t>>(8, uint8_t{7});
  const ExtractedTile tiles[] = {{pixels, 1, 1, 2, 1}, {pixels, 2, 2, 2, 1}, {nullptr, 3, 3, 0, 0}};
  const std::vector<uint8_t> buffer = write_thumbnail_tiles_within(tiles, 10);
  EXPECT_EQ(header_of(buffer),
            R"({"tiles":[{"tMicros":1,"ptsMicros":1,"width":2,"height":1,"offset":0,"len":8},)"
            R"({"tMicros":2,"ptsMicros":2,"width":0,"height":0,"offset":8,"len":0},)"
            R"({"tMicros":3,"ptsMicros":3,"width":0,"height":0,"offset":8,"len":0}]})");
  // Only the 8 pixel bytes of the first tile follow the header.
  EXPECT_EQ(buffer.size(), 4 + header_of(buffer).size() + 8);
}

}  // namespace
}  // namespace vc
