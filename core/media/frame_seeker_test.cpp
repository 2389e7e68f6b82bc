/*
 * Checks which frame a FrameSeeker shows and by which road, against one generated clip whose
 * frames carry their own numbers. The suite encodes the clip once; tests that need a seeker open
 * their own on it, describe small render plans in milliseconds and compare the number read from
 * the frame with the one worked out from the source time, at 40 ms a frame. Where one seeker gets
 * a series of requests their order matters, since the road depends on what earlier requests left
 * decoded. The last test takes its expected numbers from the ffmpeg command instead.
 */
#include "core/media/frame_seeker.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <random>

#include "core/media/media_testing.h"

namespace vc {
namespace {

// 10 s at 25 fps, a keyframe every 25 frames, each frame's number in its luma
// (lossless), so a decoded frame says which it is.
class FrameSeekerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory has to exist before make_media writes the clip into it. The 250 frames are
    // numbered 0 to 249, so each number fits one 8-bit luma sample.
    dir_ = new testing::TempDir();
    path_ = new std::filesystem::path(testing::make_media(
        *dir_, "numbered.mp4",
        "-f lavfi -i \"nullsrc=size=32x32:rate=25:duration=10,geq=lum='N':cb=128:cr=128\" "
        "-c:v libx264 -qp 0 -g 25 -sc_threshold 0 -bf 0 -pix_fmt yuv420p"));
  }
  static void TearDownTestSuite() {
    delete path_;
    delete dir_;
  }

  static FrameSeeker seeker(bool lookahead = false) {
    VideoDecodeOptions options;
    // NV12 stores the luma plane first, which lets frame_number read the number from byte 0.
    options.nv12 = true;
    auto opened = open_frame_seeker(*path_, options, lookahead);
    EXPECT_TRUE(opened) << display_media_error(opened.error());
    return std::move(*opened);
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline std::filesystem::path* path_ = nullptr;
};

// The number is the top-left luma sample. A null frame gives -1, which no real frame can carry.
int frame_number(const ConvertedFrame* frame) {
  return frame == nullptr ? -1 : frame->pixels.at(0);
}

Rational ms(int64_t millis) {
  return rational_reduce(millis, 1000);
}

// A step shown from output_ms that plays the source range [start_ms, end_ms); the length on the
// output follows from that range.
PlayStep play(int64_t output_ms, int64_t start_ms, int64_t end_ms) {
  return PlayStep{ms(output_ms), TimeRange{ms(start_ms), ms(end_ms)}};
}

// [0, 4) then, after a half-second crossfade, [6, 10) from output 4 (3.5 once
// the crossfade is taken out).
RenderPlan crossfaded_plan() {
  CrossfadeWindow window;
  window.duration = ms(500);
  return RenderPlan{
      {play(0, 0, 4000), CrossfadeStep{window}, play(4000, 6000, 10000)}, {}, ms(8000), ms(10000)};
}

// At 3.5 s both segments hold the time, [0, 4) and [3.5, 7.5), and the later one wins with the
// earlier as its previous. At 9 s, past the end at 7.5 s, the last segment is returned without a
// previous one. No segment yet at a time is an empty result, while a plan with no play steps is an
// error.
TEST_F(FrameSeekerTest, LocatesTheLastPlayStepHoldingTheTime) {
  const RenderPlan plan = crossfaded_plan();
  auto at_seam = locate_play_segment(plan, ms(3500));
  ASSERT_TRUE(at_seam && *at_seam);
  EXPECT_EQ((*at_seam)->segment, (PlaySegment{ms(3500), ms(6000), ms(10000)}));
  EXPECT_EQ((*at_seam)->previous, (PlaySegment{ms(0), ms(0), ms(4000)}));
  auto past_end = locate_play_segment(plan, ms(9000));
  ASSERT_TRUE(past_end && *past_end);
  EXPECT_EQ((*past_end)->segment.source_start, ms(6000));
  EXPECT_EQ((*past_end)->previous, std::nullopt);
  RenderPlan late{{play(1000, 0, 1000)}, {}, ms(2000), ms(10000)};
  auto before = locate_play_segment(late, ms(500));
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, std::nullopt);
  auto empty = locate_play_segment(RenderPlan{}, ms(0));
  ASSERT_FALSE(empty);
  EXPECT_EQ(display_media_error(empty.error()), "render plan has no play segments");
}

TEST_F(FrameSeekerTest, RequestsTakeTheCheapestRoad) {
  FrameSeeker frames = seeker();
  const RenderPlan plan = crossfaded_plan();
  struct Request {
    int64_t t_ms;
    SeekRoad road;
    int frame;
    uint64_t seeks;  // so far
  };
  // The rows run in order on one seeker. Frame 7 covers 280 to 320 ms, so 300 and then the earlier
  // 290 both reuse it. 1200 ms is frame 30, beyond the keyframe at frame 25, and is reached by a
  // seek. 3500 ms falls in the second segment at source 6.0 s, which is frame 150, and 3540 ms
  // only needs the frame after it.
  const Request requests[] = {
      {200, SeekRoad::Sought, 5, 1},    {240, SeekRoad::Decoded, 6, 1},
      {280, SeekRoad::Decoded, 7, 1},   {300, SeekRoad::Reused, 7, 1},
      {290, SeekRoad::Reused, 7, 1},    {1200, SeekRoad::Sought, 30, 2},
      {3500, SeekRoad::Sought, 150, 3}, {3540, SeekRoad::Decoded, 151, 3},
  };
  for (const Request& r : requests) {
    auto shown = seek_video_frame(frames, plan, ms(r.t_ms));
    ASSERT_TRUE(shown) << display_media_error(shown.error());
    EXPECT_EQ(frame_number(*shown), r.frame) << r.t_ms;
    EXPECT_EQ(frames.road, r.road) << r.t_ms;
    EXPECT_EQ(frames.seeks, r.seeks) << r.t_ms;
  }
}

// The second request steps back from 280 to 270 ms, inside frame 6's span of 240 to 280 ms, after
// a zoom span was added to the same plan.
TEST_F(FrameSeekerTest, NewZoomSpansStopReuse) {
  FrameSeeker frames = seeker();
  RenderPlan plan = crossfaded_plan();
  ASSERT_TRUE(seek_video_frame(frames, plan, ms(280)));
  plan.zooms.push_back(ZoomSpan{TimeRange{ms(0), ms(4000)}, ClipZoom{10, {}}});
  auto shown = seek_video_frame(frames, plan, ms(270));
  ASSERT_TRUE(shown);
  EXPECT_EQ(frames.road, SeekRoad::Sought);
  EXPECT_EQ(frame_number(*shown), 6);
}

TEST_F(FrameSeekerTest, BeforeASegmentsFirstFrame) {
  // The second step starts between frames (source 6.01 s): at its output
  // start no frame of its own is shown yet.
  const RenderPlan two{{play(0, 0, 3990), play(3990, 6010, 10000)}, {}, ms(7980), ms(10000)};
  // Source 6.01 s lies between frame 150 at 6.00 s, before the segment's start, and frame 151 at
  // 6.04 s, not yet due. The first segment ends at 3.99 s, where frame 99 (3.96 s) is the last one
  // shown.
  FrameSeeker with_previous = seeker();
  auto previous = seek_video_frame(with_previous, two, ms(3990));
  ASSERT_TRUE(previous) << display_media_error(previous.error());
  EXPECT_EQ(frame_number(*previous), 99) << "the previous segment's last frame at or before";

  // With no previous segment to fall back on, the seeker shows the upcoming frame 151 rather than
  // nothing.
  const RenderPlan one{{play(0, 6010, 10000)}, {}, ms(3990), ms(10000)};
  FrameSeeker alone = seeker();
  auto first = seek_video_frame(alone, one, ms(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(frame_number(*first), 151) << "the first frame after the time";
}

TEST_F(FrameSeekerTest, ScrubLimits) {
  const RenderPlan plan = crossfaded_plan();
  FrameSeeker frames = seeker();
  // 800 ms is frame 20, which takes 21 frames from the keyframe at 0. A budget of 10 stops the
  // decode at the 11th attempt.
  auto exhausted = scrub_seek(frames, plan, ms(800), ScrubControl{true, 10, nullptr, 0});
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(display_media_error(exhausted.error()),
            "scrub decode budget exhausted after 11 frames");
  EXPECT_FALSE(frames.last_request) << "a failed scrub forgets its request";
  EXPECT_FALSE(frames.current);

  // A request is current while its token equals the shared counter. Token 4 against a counter of 5
  // is out of date; the next request carries 5 and is served by the same seeker despite the two
  // failures before it.
  const auto counter = std::make_shared<std::atomic<uint64_t>>(5);
  auto superseded = scrub_seek(frames, plan, ms(800), ScrubControl{false, 0, counter, 4});
  ASSERT_FALSE(superseded);
  EXPECT_EQ(display_media_error(superseded.error()), "a newer scrub superseded this decode");

  auto served = scrub_seek(frames, plan, ms(800), ScrubControl{true, 1500, counter, 5});
  ASSERT_TRUE(served) << display_media_error(served.error());
  EXPECT_EQ(frame_number(*served), 20);
  EXPECT_FALSE(frames.scrub.supersede) << "the token is released";
}

TEST_F(FrameSeekerTest, PlayAcrossASeamSwitchesToThePrerolledDecoder) {
  const RenderPlan plan{{play(0, 0, 2000), play(2000, 5000, 7000)}, {}, ms(4000), ms(10000)};
  FrameSeeker frames = seeker(true);
  ASSERT_TRUE(frames.preroll);
  ASSERT_TRUE(seek_video_frame(frames, plan, ms(1000)));
  // Read after the first request, so that a seek made to reach the starting point is not counted.
  const uint64_t seeks = frames.seeks;
  for (int64_t t = 1040; t <= 2400; t += 40) {
    auto shown = seek_video_frame(frames, plan, ms(t));
    ASSERT_TRUE(shown) << display_media_error(shown.error());
    // From 2000 ms on, source time runs 3 s ahead of output time: 2000 ms maps to 5000 ms, frame
    // 125, while 1960 ms is still frame 49.
    const int expected = t < 2000 ? static_cast<int>(t / 40) : static_cast<int>((t + 3000) / 40);
    EXPECT_EQ(frame_number(*shown), expected) << t;
    if (t == 2000) {
      EXPECT_EQ(frames.road, SeekRoad::Switched);
    }
    // Called after each shown frame, as in playback. The first call is 960 ms before the seam,
    // inside the 1.5 s window, and 24 calls come before it, giving the sliced decode many chances
    // to finish.
    ASSERT_TRUE(preroll_next_segment(frames, plan, ms(t)));
  }
  EXPECT_EQ(frames.seeks, seeks) << "no seek of the shown decoder at the seam";
}

TEST_F(FrameSeekerTest, NoLookaheadDecoderWhenSwitchedOff) {
  ::setenv("VELLUMCAST_PLAY_LOOKAHEAD", "Off ", 1);
  // The value set above has a capital and a trailing space, so this also covers trimming and
  // letter case. The variable is removed before the assertions because a failed ASSERT leaves the
  // test at once and would keep it set.
  auto off = open_play_video_decoders(*path_, {});
  ::unsetenv("VELLUMCAST_PLAY_LOOKAHEAD");
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->preroll);
  auto on = open_play_video_decoders(*path_, {});
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->preroll);
}

// The frame numbers the ffmpeg command shows with an accurate seek (-ss after
// -i) at each time: one output per time from one run of the command, each
// seeking on its own.
std::vector<int> ffmpeg_frames_at(const std::filesystem::path& path,
                                  const std::vector<Rational>& times) {
  const testing::TempDir dir;
  std::string command = "ffmpeg -v error -nostdin -i '" + path.string() + "'";
  for (size_t i = 0; i < times.size(); ++i) {
    command += fmt::format(" -map 0:v -ss {:.6f} -frames:v 1 -f rawvideo -pix_fmt yuv420p '{}'",
                           static_cast<double>(times[i].num) / static_cast<double>(times[i].den),
                           (dir / fmt::format("{}.raw", i)).string());
  }
  const testing::CommandOutput run = testing::run_command(command + " 2>&1");
  // The command's standard error is merged into its output, so a failure here prints ffmpeg's own
  // message.
  EXPECT_EQ(run.status, 0) << command << ": " << run.out;
  std::vector<int> numbers;
  for (size_t i = 0; i < times.size(); ++i) {
    std::ifstream frame(dir / fmt::format("{}.raw", i), std::ios::binary);
    const int luma = frame.get();
    // A missing or empty output file becomes -2, unlike the -1 of frame_number, so two absent
    // frames can't pass as a match.
    numbers.push_back(luma == std::char_traits<char>::eof() ? -2 : luma);
  }
  return numbers;
}

TEST_F(FrameSeekerTest, RandomTimesMatchTheFfmpegCommand) {
  // Times on the frame grid, where the frame shown and the first frame at or
  // after the time (what -ss after -i gives) are the same frame.
  const RenderPlan plan{{play(0, 2000, 5000), play(3000, 6000, 9000)}, {}, ms(6000), ms(10000)};
  FrameSeeker frames = seeker();
  std::mt19937 random(7);
  // Slots 0 to 149 cover the plan's 6 s at 25 fps. Slot 80 is output 3.2 s, in the second segment,
  // so source 6.2 s and frame 155.
  std::uniform_int_distribution<int64_t> frame_slot(0, 149);
  std::vector<Rational> sources;
  std::vector<int> shown_numbers;
  for (int i = 0; i < 16; ++i) {
    const Rational t = rational_reduce(frame_slot(random), 25);
    auto shown = seek_video_frame(frames, plan, t);
    ASSERT_TRUE(shown) << display_media_error(shown.error());
    shown_numbers.push_back(frame_number(*shown));
    auto located = locate_play_segment(plan, t);
    ASSERT_TRUE(located && *located);
    auto source = segment_source_time((*located)->segment, t);
    ASSERT_TRUE(source);
    // Kept in the order of shown_numbers, since the two lists are compared element by element.
    sources.push_back(*source);
  }
  EXPECT_EQ(shown_numbers, ffmpeg_frames_at(*path_, sources));
}

}  // namespace
}  // namespace vc
