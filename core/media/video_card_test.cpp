/*
 * Checks cards, scrub frames and one-shot decodes against one generated two-second clip at 25
 * frames a second. Its frames start every 40 ms from 0 to 1960, so a time expected from the clip
 * is the multiple of 40 at or below the time asked for. Synchronous cards are asked directly,
 * while threaded ones are first polled through ask_until_shown.
 */
#include "core/media/video_card.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/media/media_testing.h"

namespace vc {
namespace {

using namespace std::chrono_literals;

class VideoCardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    path_ = new std::filesystem::path(
        testing::make_media(*dir_, "clip.mp4", testing::test_video_args("64x36", "25", 50)));
  }
  static void TearDownTestSuite() {
    delete path_;
    delete dir_;
  }
  static inline testing::TempDir* dir_ = nullptr;
  static inline std::filesystem::path* path_ = nullptr;
};

const Rational kTwoSeconds = rational_whole(2);

// Asks until a picture comes (the decoder thread may lag under load).
std::optional<TimedPicture> ask_until_shown(VideoCard& card, int64_t t_ms) {
  // Allows 200 asks with 10 ms sleeps, about two seconds plus the time spent in the calls, so a
  // picture that stays away ends in none instead of a hang.
  for (int i = 0; i < 200; ++i) {
    if (auto picture = video_card_frame_at(card, t_ms)) return picture;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

TEST_F(VideoCardTest, BoxSidesAreEven) {
  const VideoCard card = new_video_card(101, 57, *path_, kTwoSeconds, true);
  EXPECT_EQ(card.options.size, (VideoSize{102, 58}));
  EXPECT_EQ(new_video_card(0, 1, *path_, kTwoSeconds, true).options.size, (VideoSize{2, 2}));
  EXPECT_TRUE(card.options.scrub_path);
  EXPECT_FALSE(card.options.nv12);
}

TEST_F(VideoCardTest, TimesAreClampedToTheClip) {
  VideoCard card = new_video_card(64, 36, *path_, kTwoSeconds, true);
  // A negative time is held at 0, and 10 ms still falls within the first frame's span of 0 to 40
  // ms, so both asks give the same image.
  const auto early = video_card_frame_at(card, -40);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->time_ms, 0);
  EXPECT_EQ(early->image->width, 64u);
  EXPECT_TRUE(early->image->opaque);
  const auto again = video_card_frame_at(card, 10);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->image, early->image) << "the same frame is shared, not copied";
  // 99 s is held at 2000 - 1 = 1999 ms, inside the last frame's span, which starts at 49 x 40 =
  // 1960 ms.
  const auto late = video_card_frame_at(card, 99'000);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->time_ms, 1960) << "duration - 1 ms shows the last frame";
}

TEST_F(VideoCardTest, ThreadedCardsRestartWhenTimeGoesBack) {
  VideoCard card = new_video_card(64, 36, *path_, kTwoSeconds, false);
  const auto first = ask_until_shown(card, 1000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->time_ms, 1000);
  const auto second = ask_until_shown(card, 1020);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->time_ms, 1000) << "the frame at 1.00 s is still shown at 1.02 s";
  // Now 500 ms lies behind the pictures already given; the frame covering it starts at 12 x 40 =
  // 480 ms.
  const auto back = ask_until_shown(card, 500);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->time_ms, 480) << "a new thread from 500 ms";
  // Shown from what the thread already gave, with the one first-picture wait spent.
  const auto again = video_card_frame_at(card, 500);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->time_ms, 480);
  EXPECT_TRUE(card.waited_once);
}

TEST_F(VideoCardTest, ASynchronousOpenFailureIsPrintedOnce) {
  // Building the card for a missing file reports nothing here; the first ask prints the failure,
  // and the card then stays quiet.
  VideoCard card = new_video_card(64, 36, *dir_ / "gone.mp4", kTwoSeconds, true);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(video_card_frame_at(card, 0));
  EXPECT_FALSE(video_card_frame_at(card, 500));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find("[video card] cannot open " + (*dir_ / "gone.mp4").string() + ": "), 0u)
      << printed;
  // Starting at position 1 skips the message found at 0, so a second one would be seen.
  EXPECT_EQ(printed.find("[video card]", 1), std::string::npos) << printed;
}

TEST(VideoCardSizes, ScrubFramesFitTheLongestSide) {
  EXPECT_EQ(scrub_frame_size(3840, 2160, 1280), (VideoSize{1280, 720}));
  EXPECT_EQ(scrub_frame_size(640, 360, 1280), (VideoSize{640, 360}));
  EXPECT_EQ(scrub_frame_size(0, 0, 1280), (VideoSize{2, 2}));
}

TEST(SharedFrames, TimesAreWholeMilliseconds) {
  // Both times are slightly over 33 ms (33.33 and 33.37), and the fourth byte is 4, so the opaque
  // mark does not come from the pixel's alpha.
  ConvertedFrame frame{{1, 2, 3, 4}, Rational{1, 30}, Rational{1001, 30000}, 1, 1, false};
  const TimedPicture picture = share_frame_pixels(frame);
  EXPECT_EQ(picture.time_ms, 33);
  EXPECT_EQ(picture.image->pixels, frame.pixels);
  EXPECT_TRUE(picture.image->opaque);
}

TEST_F(VideoCardTest, OneShotDecodeOutsideThePlanOpensNothing) {
  // The plan's only step starts at 5 s, so asking at 1 s must succeed with no frame; a file that
  // does not exist proves it was not opened.
  const RenderPlan late{{PlayStep{rational_whole(5), TimeRange{{}, rational_whole(1)}}},
                        {},
                        rational_whole(6),
                        rational_whole(1)};
  const auto none = decode_frames_at_times(*dir_ / "never-opened.mp4", late, rational_whole(1), {});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  const RenderPlan whole{{PlayStep{{}, TimeRange{{}, kTwoSeconds}}}, {}, kTwoSeconds, kTwoSeconds};
  const auto frame = decode_frames_at_times(*path_, whole, Rational{1, 2}, {});
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ((*frame)->source_time, (Rational{12, 25})) << "the frame shown at 0.5 s";
}

TEST_F(VideoCardTest, TheScrubPairWithoutPlacementsHasNoOverlays) {
  const RenderPlan whole{{PlayStep{{}, TimeRange{{}, kTwoSeconds}}}, {}, kTwoSeconds, kTwoSeconds};
  const ScrubFrames frames =
      decode_scrub_frame_and_overlays({}, 500, {}, *path_, whole, Rational{1, 2}, {});
  ASSERT_TRUE(frames.main && *frames.main);
  EXPECT_TRUE(frames.overlays.empty());
  // The item starts at 100 ms, so scrubbing at 500 ms asks for 400 ms into its clip. Its stated
  // 3840 x 2160 decides the scrub size, which is why a 64 x 36 file comes back 1280 wide.
  const ConnectedVideoItem item{ConnectedClipId(7), *path_, 100, kTwoSeconds, 3840, 2160};
  const ScrubFrames with_item =
      decode_scrub_frame_and_overlays({item}, 500, {}, *path_, whole, Rational{1, 2}, {});
  ASSERT_EQ(with_item.overlays.size(), 1u);
  EXPECT_EQ(with_item.overlays.at(ConnectedClipId(7)).time_ms, 400);
  EXPECT_EQ(with_item.overlays.at(ConnectedClipId(7)).image->width, 1280u);
}

}  // namespace
}  // namespace vc
