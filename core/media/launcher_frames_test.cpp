/*
 * Checks how the launcher's preview frames are sized, extracted, cached, given up and packed,
 * using small generated clips. The fixture gives a test its own cache folder and failed-key set,
 * while one clip serves the whole suite. Whether a picture was extracted or read from a file shows
 * in launcher_frame_extractions(), so tests read that counter first and compare differences. An
 * artificial delay holds an extraction long enough for the deadline or a newer request to stop it.
 */
#include "core/media/launcher_frames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "core/media/internal/launcher_frame_seams.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

namespace fs = std::filesystem;

using testing::file_bytes;
using testing::header_of;
TEST(LauncherFrameHeight, FitsPicturesWiderThanSixteenByNineIntoTheBox) {
  struct Case {
    uint32_t width, height, expected;
  };
  // 1920x800 gives 256 × 800 / 1920 = 106.7 and ends at 106; 1000x101 gives 25.9 and goes down to
  // the even 24, not to the nearer 26. 4000x10 would come to 0, so the minimum of 2 applies.
  // 1920x1080 is exactly 16:9 and keeps 144.
  for (const Case c :
       {Case{1920, 1080, 144}, Case{1920, 800, 106}, Case{1000, 101, 24}, Case{4000, 10, 2},
        Case{1080, 1920, 144}, Case{0, 1080, 144}, Case{1920, 0, 144}, Case{UINT32_MAX, 1, 2}}) {
    EXPECT_EQ(launcher_frame_height(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

class LauncherFramesTest : public ::testing::Test {
 protected:
  // The clip is shared by the suite, so a test must not change it; one that needs a file to appear
  // copies it.
  static void SetUpTestSuite() {
    media_ = new testing::TempDir();
    // 320x180, 25 fps, keyframes every second.
    clip_ = new fs::path(testing::make_media(
        *media_, "clip.mp4",
        "-f lavfi -i testsrc2=size=320x180:rate=25:duration=3 -c:v libx264 -preset ultrafast -g 25 "
        "-sc_threshold 0 -pix_fmt yuv420p"));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete media_;
  }
  // The tests share a clip, so thumbnails kept by an earlier test are dropped before extractions
  // are counted.
  void SetUp() override { clear_thumbnail_cache(); }
  // The delay is not part of the fixture and would otherwise slow the tests that follow.
  void TearDown() override { set_launcher_frame_delay(std::chrono::milliseconds(0)); }

  std::vector<std::optional<LauncherFrame>> extract(
      std::span<const LauncherFrameRef> requests,
      const std::optional<ThumbnailSupersede>& token = std::nullopt) {
    return extract_launcher_frames(requests, cache_, failed_, token);
  }

  // Must stay declared before cache_, whose initialiser builds its folder from it.
  testing::TempDir dir_;
  LauncherFrameCache cache_{dir_ / "launcher"};
  // Used instead of the process-wide set, which is never emptied and would carry one test's
  // failures into the next.
  FailedLauncherFrameKeys failed_;
  static inline testing::TempDir* media_ = nullptr;
  static inline fs::path* clip_ = nullptr;
};

TEST_F(LauncherFramesTest, EqualRequestsShareOneExtractionAndItsCacheFile) {
  const LauncherFrameRef requests[] = {{"abc", clip_->string(), 1'100'000},
                                       {"abc", clip_->string(), 1'100'000},
                                       {"abc", clip_->string(), 0}};
  const uint64_t before = launcher_frame_extractions();
  const auto frames = extract(requests);
  EXPECT_EQ(launcher_frame_extractions() - before, 2u) << "one per distinct key";
  ASSERT_TRUE(frames.at(0) && frames.at(1) && frames.at(2));
  // Compares the pointers: equal requests hold the same pixel buffer.
  EXPECT_EQ(frames[0]->pixels, frames[1]->pixels);
  // Keyframes lie a second apart, so a start of 1.1 s snaps to the picture at 1 s, while tMicros
  // keeps the start asked for. A tile takes 256 × 144 × 4 = 147456 bytes, and the duplicate gets
  // its own copy, so the third tile starts at 2 × 147456 = 294912.
  EXPECT_EQ(header_of(pack_launcher_frame_tiles(requests, frames)),
            R"({"tiles":[{"tMicros":1100000,"ptsMicros":1000000,"width":256,"height":144,)"
            R"("offset":0,"len":147456},)"
            R"({"tMicros":1100000,"ptsMicros":1000000,"width":256,"height":144,)"
            R"("offset":147456,"len":147456},)"
            R"({"tMicros":0,"ptsMicros":0,"width":256,"height":144,)"
            R"("offset":294912,"len":147456}]})");
  // The file is named after the requested start, not the time of the frame found; 24 header bytes
  // precede the pixels.
  EXPECT_EQ(fs::file_size(cache_.directory / "abc-1100000.rgba"), 24u + 147456);
  EXPECT_TRUE(fs::exists(cache_.directory / "abc-0.rgba"));

  const auto again = extract(requests);
  EXPECT_EQ(launcher_frame_extractions() - before, 2u) << "the second request reads the files";
  ASSERT_TRUE(again[0]);
  EXPECT_EQ(*again[0]->pixels, *frames[0]->pixels);
  EXPECT_EQ(again[0]->time_micros, 1'000'000u);
}

// Through one extraction with a deadline that a loaded test machine cannot
// miss: the sizes are the point here, not the deadline.
TEST_F(LauncherFramesTest, PicturesFitTheBoxOfTheSourcesAspect) {
  struct Case {
    std::string size;
    uint32_t width, height;
  };
  // 2560x1080 gives 256 × 1080 / 2560 = 108 rows. The upright picture keeps 144 rows, and its
  // width of 144 × 1080 / 1920 = 81 becomes the even 82.
  for (const Case& c :
       {Case{"1920x1080", 256, 144}, Case{"2560x1080", 256, 108}, Case{"1080x1920", 82, 144}}) {
    const fs::path source =
        testing::make_media(dir_, c.size + ".mp4", testing::test_video_args(c.size, "25", 1));
    const auto frame = extract_launcher_frame(source, 0, std::chrono::minutes(5), std::nullopt);
    ASSERT_TRUE(frame) << c.size;
    EXPECT_EQ(frame->width, c.width) << c.size;
    EXPECT_EQ(frame->height, c.height) << c.size;
    EXPECT_TRUE(launcher_frame_is_valid(*frame)) << c.size;
  }
}

TEST_F(LauncherFramesTest, UnusableRequestsGetEmptyTilesAndTouchNoFile) {
  // The source exists in all four requests, so only the key can be refused: upper-case hash, empty
  // hash, 129 characters, negative start.
  const LauncherFrameRef requests[] = {{"ABC", clip_->string(), 0},
                                       {"", clip_->string(), 0},
                                       {std::string(129, 'a'), clip_->string(), 0},
                                       {"abc", clip_->string(), -1}};
  const uint64_t before = launcher_frame_extractions();
  const auto frames = extract(requests);
  EXPECT_EQ(launcher_frame_extractions(), before);
  EXPECT_FALSE(fs::exists(cache_.directory));
  for (const auto& frame : frames) EXPECT_FALSE(frame);
  const std::string header = header_of(pack_launcher_frame_tiles(requests, frames));
  EXPECT_NE(header.find(R"({"tMicros":-1,"ptsMicros":-1,"width":0,"height":0,"offset":0,"len":0})"),
            std::string::npos)
      << header;
}

TEST_F(LauncherFramesTest, AnInvalidCacheFileIsDeletedAndTheFrameExtractedAgain) {
  const LauncherFrameKey key{"abc", 0};
  // Builds the 24 header bytes: 4 of magic, then version, width and height in 4 little-endian
  // bytes each, then 8 zero bytes.
  auto header = [](std::string_view magic, char version, uint32_t width, uint32_t height) {
    std::string bytes(magic);
    bytes += std::string{version, '\0', '\0', '\0'};
    for (const uint32_t value : {width, height}) {
      for (size_t b = 0; b < 4; ++b) bytes += static_cast<char>(value >> (8 * b));
    }
    return bytes + std::string(8, '\0');
  };
  // Apart from the truncated header, a case breaks a single rule: width 259 comes with all of its
  // 259 × 4 pixel bytes, and the 2x2 picture has 15 of its 16.
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"23 bytes", std::string(23, '\0')},
      {"another magic", header("VKLG", 1, 1, 1) + std::string(4, 'x')},
      {"version 2", header("VKLF", 2, 1, 1) + std::string(4, 'x')},
      {"width 0", header("VKLF", 1, 0, 1)},
      {"width 259", header("VKLF", 1, 259, 1) + std::string(259 * 4, 'x')},
      {"height 147", header("VKLF", 1, 1, 147) + std::string(147 * 4, 'x')},
      {"short pixels", header("VKLF", 1, 2, 2) + std::string(15, 'x')},
  };
  const fs::path file = cache_.directory / "abc-0.rgba";
  const LauncherFrameRef request{"abc", clip_->string(), 0};
  for (const auto& c : cases) {
    fs::create_directories(cache_.directory);
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_FALSE(read_launcher_frame_cache_file(cache_, key)) << c.name;
    EXPECT_FALSE(fs::exists(file)) << c.name;
    // The direct read has just deleted the file, so it is written again to send the same bytes
    // through extract.
    std::ofstream(file, std::ios::binary) << c.bytes;
    const uint64_t before = launcher_frame_extractions();
    const auto frames = extract({&request, 1});
    EXPECT_EQ(launcher_frame_extractions() - before, 1u) << c.name;
    ASSERT_TRUE(frames.at(0)) << c.name;
    EXPECT_EQ(file_bytes(file).size(), 24u + 256 * 144 * 4) << c.name;
  }
}

TEST_F(LauncherFramesTest, ASlowSourceGivesAnEmptyTileAndIsNotTriedAgain) {
  set_launcher_frame_delay(std::chrono::seconds(30));
  const LauncherFrameRef request{"abc", clip_->string(), 0};
  const uint64_t before = launcher_frame_extractions();
  EXPECT_FALSE(extract({&request, 1}).at(0)) << "stopped at the 1.5 s deadline";
  EXPECT_TRUE(failed_.contains({"abc", 0}));
  set_launcher_frame_delay(std::chrono::milliseconds(0));
  // Without the delay the clip would give a picture, so this empty result comes from the
  // remembered key.
  EXPECT_FALSE(extract({&request, 1}).at(0));
  EXPECT_EQ(launcher_frame_extractions() - before, 1u);

  // A cache file for a failed key is still read.
  const LauncherFrame picture{std::make_shared<const std::vector<uint8_t>>(16, uint8_t{9}), 5, 2,
                              2};
  ASSERT_TRUE(write_launcher_frame_cache_file(cache_, {"abc", 0}, picture));
  const auto frames = extract({&request, 1});
  ASSERT_TRUE(frames.at(0));
  // 5 is the time written by hand above, which no extraction of the clip at 0 would give.
  EXPECT_EQ(frames[0]->time_micros, 5u);
}

TEST_F(LauncherFramesTest, AMissingSourceIsNotRememberedButANoPictureSourceIs) {
  const fs::path later = dir_ / "later.mp4";
  const fs::path tone = testing::make_media(dir_, "tone.wav", "-f lavfi -i sine=duration=1");
  // The first file does not exist yet and may still appear; the second holds only sound, so trying
  // it again would be useless.
  const LauncherFrameRef requests[] = {{"aa", later.string(), 0}, {"bb", tone.string(), 0}};
  EXPECT_FALSE(extract(requests).at(0));
  EXPECT_FALSE(failed_.contains({"aa", 0}));
  EXPECT_TRUE(failed_.contains({"bb", 0}));
  fs::copy_file(*clip_, later);
  EXPECT_TRUE(extract(requests).at(0)) << "the file has come";
}

TEST_F(LauncherFramesTest, ANewerRequestEmptiesTheOlderOne) {
  const auto counter = std::make_shared<std::atomic<uint64_t>>(5);
  const LauncherFrameRef request{"abc", clip_->string(), 0};
  const uint64_t before = launcher_frame_extractions();
  // The counter stands at 5 and the request holds 3, so it is superseded from the start.
  EXPECT_FALSE(extract({&request, 1}, ThumbnailSupersede{counter, 3}).at(0));
  EXPECT_EQ(launcher_frame_extractions(), before) << "given up before extracting";

  // Superseded while extracting: the watchdog stops it, and nothing is remembered.
  counter->store(3);
  set_launcher_frame_delay(std::chrono::seconds(30));
  // The jthread joins at the end of the test, before the counter it refers to is destroyed.
  std::jthread newer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    counter->store(4);
  });
  EXPECT_FALSE(extract({&request, 1}, ThumbnailSupersede{counter, 3}).at(0));
  EXPECT_EQ(launcher_frame_extractions() - before, 1u);
  // Being superseded says nothing about the source, so the key stays free for a later request.
  EXPECT_FALSE(failed_.contains({"abc", 0}));
  EXPECT_FALSE(fs::exists(cache_.directory / "abc-0.rgba"));
}

TEST_F(LauncherFramesTest, ThePassedDeadlineStopsTheExtractionAtTheFirstCheck) {
  set_launcher_frame_delay(std::chrono::seconds(30));
  const auto cancelled = extract_launcher_frame_guarded(
      *clip_, 0, 320, 180, std::chrono::steady_clock::now(), std::chrono::nanoseconds(0), {});
  // A stopped extraction still returns its one tile; the missing pixels are what marks it.
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_FALSE(cancelled[0].pixels);
  set_launcher_frame_delay(std::chrono::milliseconds(0));
  const auto done = extract_launcher_frame_guarded(
      *clip_, 0, 320, 180, std::chrono::steady_clock::now(), kLauncherFrameDeadline, {});
  ASSERT_TRUE(done.at(0).pixels);
  EXPECT_EQ(done[0].width, 256u);
  EXPECT_EQ(done[0].height, 144u);
}

}  // namespace
}  // namespace vc
