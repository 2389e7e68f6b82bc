/*
 * Checks how preview frames get their overlays and burnt-in captions, from the framing arithmetic
 * up to whole frames decoded from generated media. The burn-in and placement tests drive an
 * OverlayState directly with a fake clock and, where needed, their own renderer start, so pauses
 * and failures do not depend on the machine's speed. The frame tests decode files made by ffmpeg
 * and compare pixels with a second decode, a plain frame or the box the layout helpers give. The
 * fake clock is static and carries over from test to test, so a test sets the parts it depends on
 * first.
 */
#include "core/playback/preview_compositing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/captions/safe_area.h"
#include "core/media/media_testing.h"
#include "core/playback/overlay_set_testing.h"
#include "core/playback/playback_testing.h"

namespace vc {
namespace {

using namespace std::chrono_literals;
using testing::make_media;
using testing::plan_of;
using testing::RendererLog;
using testing::TempDir;

// Each reading of the clock moves it on by `step`, so a burn (two readings)
// seems to take one step.
struct FakeClock {
  static inline PreviewInstant at{};
  static inline PreviewClock::duration step{};
  static PreviewInstant now() {
    const PreviewInstant t = at;
    at += step;
    return t;
  }
};

// Has the shape of an AssOpener, so it can stand in for the real renderer start. Its error text
// turns up word for word in the stderr the failure tests expect.
std::expected<AssRenderer, std::string> refusing_opener(uint32_t, uint32_t, std::string) {
  return std::unexpected(std::string("no renderer here"));
}

std::vector<TimedCaption> one_caption() {
  return {TimedCaption{"Hello there, world", {}, 0, 100000}};
}

// An armed plan without a face cache, so captions take the default placement. A test that wants to
// change the style later keeps its own copy of the caption_style pointer before moving the plan
// away.
PreviewOverlayPlan caption_plan() {
  PreviewOverlayPlan plan;
  plan.captions = one_caption();
  plan.caption_style = std::make_shared<CaptionStyleCell>();
  plan.burn_in_armed = true;
  return plan;
}

// The clock goes in before the plan because installing a plan keeps the state's clock and renderer
// start. Tests that need another renderer start set it on the returned state, before the first
// frame builds a renderer.
OverlayState state_with(PreviewOverlayPlan plan) {
  OverlayState state;
  state.now = &FakeClock::now;
  install_overlay_plan(state, std::move(plan));
  return state;
}

// The pixels are the last pixel_bytes of the message, after its header. The span points into the
// frame's message, so the frame must outlive it.
std::span<const uint8_t> pixels_of(const PreviewFrame& frame) {
  return frame.message.view().subspan(frame.message.size - frame.pixel_bytes);
}

// The RGBA pixel at (x, y) of a frame `width` wide.
std::vector<uint8_t> pixel_at(std::span<const uint8_t> pixels, uint32_t width, int64_t x,
                              int64_t y) {
  // Rows are packed without padding, four bytes a pixel: (2, 1) in a frame 320 wide starts at byte
  // (320 + 2) * 4 = 1288. Nothing checks the range, so callers must stay inside the frame.
  const auto at = static_cast<size_t>((y * width + x) * 4);
  return {pixels.begin() + static_cast<ptrdiff_t>(at),
          pixels.begin() + static_cast<ptrdiff_t>(at + 4)};
}

// ffmpeg's red picture, as it comes out of its colour conversion.
bool is_red(const std::vector<uint8_t>& pixel) {
  return pixel[0] > 240 && pixel[1] < 10 && pixel[2] < 10 && pixel[3] == 255;
}

// Whether every pixel that differs lies in the box; and that some do.
void expect_changes_only_inside(std::span<const uint8_t> before, std::span<const uint8_t> after,
                                uint32_t width, const OverlayBox& box) {
  // A failed ASSERT leaves this helper but not the test that called it. The sizes have to match
  // before the loop, which indexes both spans by the first one's length.
  ASSERT_EQ(before.size(), after.size());
  size_t changed = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    ++changed;
    // Turns a byte index back into a pixel: byte 1288 at width 320 is pixel 322, so x is 2 and y
    // is 1.
    const auto x = static_cast<int64_t>(i / 4 % width);
    const auto y = static_cast<int64_t>(i / 4 / width);
    ASSERT_TRUE(x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height)
        << "changed at " << x << "," << y;
  }
  // Without this, a frame on which nothing was drawn would pass.
  EXPECT_GT(changed, 0u);
}

TEST(FramingWindow, ScalesTheCropWindowIntoTheFrame) {
  struct Case {
    const char* name;
    std::optional<CropFraming> crop;
    uint32_t width, height;
    OverlayGeometry window;
  };
  // In a wide frame the 9:16 window keeps the full height, and its width of 1080 * 1080 / 1920 =
  // 607.5 is expected as 607. That leaves 1313 columns to share out: position 0 starts the window
  // at 0, 0.5 at 656 and 1 at 1313. In the tall frame the same numbers apply to the rows.
  const Case cases[] = {
      {"full frame", std::nullopt, 1920, 1080, {1920, 1080, 0, 0, 1920, 1080}},
      {"9:16 of a wide frame, centred",
       CropFraming{1080, 1920, 0.5},
       1920,
       1080,
       {607, 1080, 656, 0, 1920, 1080}},
      {"9:16 at the left", CropFraming{1080, 1920, 0.0}, 1920, 1080, {607, 1080, 0, 0, 1920, 1080}},
      {"9:16 at the right",
       CropFraming{1080, 1920, 1.0},
       1920,
       1080,
       {607, 1080, 1313, 0, 1920, 1080}},
      {"16:9 of a tall frame, centred",
       CropFraming{1920, 1080, 0.5},
       1080,
       1920,
       {1080, 607, 0, 656, 1080, 1920}},
      {"a zero crop side keeps at least one pixel",
       CropFraming{0, 1920, 0.5},
       1920,
       1080,
       {1, 1080, 0, 0, 1920, 1080}},
      {"a zero frame is not cropped", CropFraming{1080, 1920, 0.5}, 0, 0, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    PreviewOverlayPlan plan;
    plan.crop = c.crop;
    EXPECT_EQ(framing_window(plan, c.width, c.height), c.window) << c.name;
  }
}

TEST(CaptionBurnIn, ThreeSlowFramesPauseItForLongerEachTime) {
  FakeClock::at = PreviewInstant{} + 1h;
  // One step over the 8 ms budget, so a burn counts as slow whatever the real drawing takes.
  FakeClock::step = 9ms;
  OverlayState state = state_with(caption_plan());
  const RenderPlan programme;
  // Must match the 64x36 handed to ensure_caption_burn_in, at four bytes a pixel.
  std::vector<uint8_t> pixels(size_t{64} * 36 * 4, 0);
  // One frame as the preview runs it: burning comes after ensure_caption_burn_in has agreed, since
  // that call provides the renderer. The result tells whether captions were burnt.
  const auto frame = [&] {
    const bool burnt = ensure_caption_burn_in(state, 64, 36, programme);
    if (burnt) burn_captions_paced(state, pixels, Rational{1, 1});
    return burnt;
  };
  // Two slow frames, then a fast one: the run starts again.
  EXPECT_TRUE(frame());
  EXPECT_TRUE(frame());
  // A burn within budget clears the count of slow frames. If it did not, the two slow frames above
  // would make the first slow frame of the loop the third in a row, and the second one would
  // already find burn-in paused.
  FakeClock::step = 1ms;
  EXPECT_TRUE(frame());
  FakeClock::step = 9ms;

  ::testing::internal::CaptureStderr();
  // The pause doubles up to 8 s and then stays there, which the repeated last value checks.
  for (const auto pause : {1s, 2s, 4s, 8s, 8s}) {
    for (int slow = 0; slow < 3; ++slow) ASSERT_TRUE(frame());
    // The clock has already moved on by one step past its last reading, so taking the step off
    // gives the instant the third slow burn ended. The pause is counted from there.
    const PreviewInstant ended = FakeClock::at - FakeClock::step;
    // One millisecond before the end still counts as paused. The clock is then set to the exact
    // end, where the next frame must be burnt again, either in the next round or after the loop.
    FakeClock::at = ended + pause - 1ms;
    EXPECT_FALSE(frame()) << "paused";
    FakeClock::at = ended + pause;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[canvas_play] caption burn-in paused for 1000 ms: composite exceeded 8 ms 3 frames "
            "running (last 9.0 ms; ADR-031 reference is ~0.65 ms/frame)\n"
            "[canvas_play] caption burn-in paused for 2000 ms: composite exceeded 8 ms 3 frames "
            "running (last 9.0 ms; ADR-031 reference is ~0.65 ms/frame)\n"
            "[canvas_play] caption burn-in paused for 4000 ms: composite exceeded 8 ms 3 frames "
            "running (last 9.0 ms; ADR-031 reference is ~0.65 ms/frame)\n"
            "[canvas_play] caption burn-in paused for 8000 ms: composite exceeded 8 ms 3 frames "
            "running (last 9.0 ms; ADR-031 reference is ~0.65 ms/frame)\n"
            "[canvas_play] caption burn-in paused for 8000 ms: composite exceeded 8 ms 3 frames "
            "running (last 9.0 ms; ADR-031 reference is ~0.65 ms/frame)\n");
  // The frames burnt between pauses do not reset this count, which is what lets the pauses grow.
  EXPECT_EQ(state.pause.pauses, 5u);
  EXPECT_TRUE(frame()) << "the last pause ran out";
}

TEST(CaptionBurnIn, OffUnlessArmedAndOffForGoodWhenTheRendererFails) {
  FakeClock::step = 0ms;
  const RenderPlan programme;
  PreviewOverlayPlan unarmed = caption_plan();
  unarmed.burn_in_armed = false;
  OverlayState off = state_with(unarmed);
  EXPECT_FALSE(ensure_caption_burn_in(off, 64, 36, programme));
  OverlayState none = state_with(PreviewOverlayPlan{});
  // Covers a state with no plan at all, next to the unarmed plan above.
  install_overlay_plan(none, std::nullopt);
  EXPECT_FALSE(ensure_caption_burn_in(none, 64, 36, programme));

  OverlayState failing = state_with(caption_plan());
  failing.open = refusing_opener;
  ::testing::internal::CaptureStderr();
  // Three tries but one message: the first failure turns burn-in off for this state, so later
  // frames neither start a renderer nor report again.
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_FALSE(ensure_caption_burn_in(failing, 64, 36, programme));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[canvas_play] caption burn-in disabled: no renderer here\n");
}

TEST(CaptionBurnIn, RebuildsTheRendererOnlyForANewWindowOrStyle) {
  FakeClock::step = 0ms;
  PreviewOverlayPlan plan = caption_plan();
  // Shares the cell with the plan, so a style set here reaches the running state without
  // installing a new plan.
  const std::shared_ptr<CaptionStyleCell> cell = plan.caption_style;
  OverlayState state = state_with(std::move(plan));
  RendererLog log;
  state.open = &RendererLog::counting_opener;
  const RenderPlan programme;
  struct Step {
    uint32_t width, height;
    std::optional<CaptionStyle> style;  // set before the frame
    int started;
  };
  // The first frame starts a renderer and an equal frame reuses it. The larger frame and the new
  // style replace it once each, and the final step shows that the new style is then kept.
  const Step steps[] = {{64, 36, std::nullopt, 1},
                        {64, 36, std::nullopt, 1},
                        {128, 72, std::nullopt, 2},
                        {128, 72, CaptionStyle{.preset = CaptionPreset::Box}, 3},
                        {128, 72, std::nullopt, 3}};
  for (const Step& step : steps) {
    if (step.style) cell->set(*step.style);
    ASSERT_TRUE(ensure_caption_burn_in(state, step.width, step.height, programme));
    EXPECT_EQ(log.started(), step.started) << step.width;
    EXPECT_EQ(state.captions->renderer.width(), step.width);
  }
  // Three were started; the third is still held by the state.
  EXPECT_EQ(log.released().size(), 2u) << "each replaced renderer is released";
}

TEST(CaptionPlacement, FollowsTheFaceCacheAtMostEveryHalfSecond) {
  FakeClock::at = PreviewInstant{} + 1h;
  // Reading the clock costs no time here, so the loop's 40 ms additions alone decide when a query
  // is due.
  FakeClock::step = 0ms;
  // Held by pointer so the test can change the answer and read the count after the plan, and the
  // callback in it, has moved into the state. It starts out empty, meaning the cache has no
  // detection yet.
  auto answer = std::make_shared<std::optional<CaptionPlacement>>();
  auto queries = std::make_shared<int>(0);
  PreviewOverlayPlan plan = caption_plan();
  const std::shared_ptr<CaptionStyleCell> cell = plan.caption_style;
  // The detect function is left empty, and calling an empty std::function throws, so this test
  // would also fail if burn-in tried to detect faces itself.
  plan.face_cache = FaceCache{.placement =
                                  [answer, queries](const RenderPlan&, const CaptionStyle&) {
                                    ++*queries;
                                    return *answer;
                                  },
                              .detect = {}};
  OverlayState state = state_with(std::move(plan));
  const RenderPlan programme;
  // One frame every 40 ms; the cache answers from the fifth frame on.
  std::vector<CaptionPlacement> shown;
  // Frame 12 comes at 480 ms, too early to ask again, and frame 13 at 520 ms is the first past the
  // interval. The answer set at frame 5 therefore shows from frame 13. The change at frame 20 goes
  // unseen because an answer is kept while the style stays the same, even at frame 26, more than
  // 500 ms after the second query.
  for (int frame = 0; frame < 30; ++frame) {
    if (frame == 5) *answer = CaptionPlacement::Top;
    if (frame == 20) *answer = CaptionPlacement::Middle;
    ASSERT_TRUE(ensure_caption_burn_in(state, 64, 36, programme));
    shown.push_back(state.captions->placement);
    FakeClock::at += 40ms;
  }
  // Asked at 0 ms (no answer, the default), then at 520 ms: top, kept for the style.
  EXPECT_EQ(*queries, 2);
  for (int frame = 0; frame < 30; ++frame) {
    EXPECT_EQ(shown[static_cast<size_t>(frame)],
              frame < 13 ? CaptionPlacement::Bottom : CaptionPlacement::Top)
        << frame;
  }
  // A new style is asked about at once, since the last query is long past.
  cell->set(CaptionStyle{.size = CaptionSize::L});
  // The clock stands at 1200 ms, 680 ms after the last query, so the interval does not hold this
  // one back.
  ASSERT_TRUE(ensure_caption_burn_in(state, 64, 36, programme));
  EXPECT_EQ(state.captions->placement, CaptionPlacement::Middle);
  EXPECT_EQ(*queries, 3);

  // With no face cache to ask, the plan's default placement is used.
  PreviewOverlayPlan without = caption_plan();
  without.default_placement = CaptionPlacement::Top;
  OverlayState plain = state_with(std::move(without));
  ASSERT_TRUE(ensure_caption_burn_in(plain, 64, 36, programme));
  EXPECT_EQ(plain.captions->placement, CaptionPlacement::Top);
}

TEST(OverlayRenderers, AFailedSetIsReportedAndTriedAgainNextFrame) {
  PreviewOverlayPlan plan;
  plan.items.texts = {
      {1,
       "Title",
       0,
       5000,
       1,
       {5000, 5000, 1000},
       TextStyle{CaptionPreset::Classic, TextFont::Bold, {255, 255, 255, 255}, std::nullopt}}};
  OverlayState state = state_with(std::move(plan));
  state.open = refusing_opener;
  ::testing::internal::CaptureStderr();
  // Unlike a failed caption renderer, a failed overlay set leaves nothing switched off: both calls
  // try and both report.
  EXPECT_FALSE(ensure_overlay_renderers(state, 64, 36));
  EXPECT_FALSE(ensure_overlay_renderers(state, 64, 36));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[canvas_play] overlays cannot render: no renderer here\n"
            "[canvas_play] overlays cannot render: no renderer here\n");
  // The same state recovers once its renderer start works, with no new plan installed.
  state.open = open_ass_renderer;
  EXPECT_TRUE(ensure_overlay_renderers(state, 64, 36));
}

// Media shared by the frame tests, made once for the suite because running ffmpeg is slow. The
// tests read these files and leave them unchanged.
class PreviewFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    red_ = new std::string(
        make_media(*dir_, "red.png", "-f lavfi -i color=c=red:s=64x64 -frames:v 1").string());
    blue_ = new std::string(make_media(*dir_, "blue.mp4",
                                       "-f lavfi -i color=c=blue:s=64x64:r=25:d=2 -c:v libx264 "
                                       "-preset ultrafast -pix_fmt yuv420p")
                                .string());
    small_ = new std::string(make_media(*dir_, "small.mp4",
                                        "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v libx264 "
                                        "-preset ultrafast -pix_fmt yuv420p")
                                 .string());
    wide_ = new std::string(make_media(*dir_, "wide.mp4",
                                       "-f lavfi -i color=c=gray:s=1920x1080:r=25:d=1 -c:v "
                                       "libx264 -preset ultrafast -pix_fmt yuv420p")
                                .string());
  }
  static void TearDownTestSuite() {
    delete wide_;
    delete small_;
    delete blue_;
    delete red_;
    delete dir_;
  }

  // A single range from zero, so programme time and source time are the same.
  static RenderPlan whole(int64_t seconds) {
    return plan_of({TimeRange{Rational{0, 1}, Rational{seconds, 1}}});
  }

  // Opens its own seeker and state for each call, so two calls at the same time differ by nothing
  // but the overlays and pixel format. The returned frame is read after both are gone, so its
  // message cannot depend on them.
  static std::optional<PreviewFrame> pump_frame(const std::string& path, bool nv12,
                                                std::optional<PreviewOverlayPlan> overlays,
                                                const Rational& t) {
    VideoDecodeOptions options;
    options.nv12 = nv12;
    auto seeker = open_frame_seeker(path, options, false);
    // A function that returns a value cannot use ASSERT, so the failure is recorded here and the
    // next line leaves early.
    EXPECT_TRUE(seeker.has_value());
    if (!seeker) return std::nullopt;
    OverlayState state;
    install_overlay_plan(state, std::move(overlays));
    return render_pump_frame(*seeker, state, whole(1), t, 9);
  }

  static ImageOverlayItem red_item(ConnectedFrame frame) {
    return {1, 0, 60000, frame, *red_, {}, 64, 64};
  }

  static TempDir* dir_;
  static std::string* red_;
  static std::string* blue_;
  static std::string* small_;
  static std::string* wide_;
};

TempDir* PreviewFrames::dir_ = nullptr;
std::string* PreviewFrames::red_ = nullptr;
std::string* PreviewFrames::blue_ = nullptr;
std::string* PreviewFrames::small_ = nullptr;
std::string* PreviewFrames::wide_ = nullptr;

TEST_F(PreviewFrames, AnNv12PumpFrameIsTheDecodedFrame) {
  // Captions and an image are both asked for, to show that an NV12 frame goes out without either.
  PreviewOverlayPlan overlays = caption_plan();
  overlays.items.images = {red_item({5000, 5000, 5000})};
  const auto frame = pump_frame(*small_, true, overlays, Rational{1, 2});
  ASSERT_TRUE(frame.has_value());
  VideoDecodeOptions options;
  options.nv12 = true;
  auto seeker = open_frame_seeker(*small_, options, false);
  ASSERT_TRUE(seeker.has_value());
  const auto decoded = seek_video_frame(*seeker, whole(1), Rational{1, 2});
  // Two things can be missing: the call may fail, or it may succeed with no frame.
  ASSERT_TRUE(decoded.has_value() && *decoded != nullptr);
  const std::vector<uint8_t>& expected = (*decoded)->pixels;
  const std::span<const uint8_t> sent = pixels_of(*frame);
  // Passing both ends makes std::equal compare the lengths as well as the bytes.
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), expected.begin(), expected.end()));
  EXPECT_EQ(frame->header.format, FramePixelFormat::Nv12);
  EXPECT_EQ(frame->header.range, FrameColorRange::Limited);
  EXPECT_FALSE(frame->header.burned_captions);
  EXPECT_EQ(frame->header.seq, 9u);
}

TEST_F(PreviewFrames, AnRgbaPumpFrameChangesOnlyInsideTheImagesBox) {
  // The reference for the comparison below: same file and time, with nothing drawn.
  const auto plain = pump_frame(*small_, false, std::nullopt, Rational{1, 2});
  PreviewOverlayPlan overlays;
  const ConnectedFrame box_frame{3000, 6000, 2500};
  overlays.items.images = {red_item(box_frame)};
  const auto drawn = pump_frame(*small_, false, overlays, Rational{1, 2});
  ASSERT_TRUE(plain && drawn);
  EXPECT_EQ(drawn->header.format, FramePixelFormat::Rgba8);
  // The frame shown at 0.5 s is the one of 0.48 s.
  EXPECT_EQ(drawn->header.output_pts_num, 12);
  // At 25 frames a second, 0.5 s lies 12.5 frames in, so frame 12 is on screen and its time is
  // 12/25 s.
  EXPECT_EQ(drawn->header.output_pts_den, 25);
  EXPECT_FALSE(drawn->header.burned_captions);
  const OverlayBox box = overlay_box(safe_area(320, 240), box_frame, 64, 64);
  expect_changes_only_inside(pixels_of(*plain), pixels_of(*drawn), 320, box);
  EXPECT_TRUE(
      is_red(pixel_at(pixels_of(*drawn), 320, box.x + box.width / 2, box.y + box.height / 2)));
}

TEST_F(PreviewFrames, CropFramingKeepsOverlaysAndCaptionsInsideTheWindow) {
  PreviewOverlayPlan overlays = caption_plan();
  overlays.crop = CropFraming{1080, 1920, 0.5};
  overlays.items.images = {red_item({5000, 5000, 10000})};
  const auto plain = pump_frame(*wide_, false, std::nullopt, Rational{0, 1});
  const auto drawn = pump_frame(*wide_, false, overlays, Rational{0, 1});
  ASSERT_TRUE(plain && drawn);
  EXPECT_TRUE(drawn->header.burned_captions);
  const OverlayGeometry window = framing_window(overlays, 1920, 1080);
  // For this crop the window is 607x1080 at x 656, so a change in the columns on either side of it
  // fails the test.
  const OverlayBox inside{window.x, window.y, window.window_width, window.window_height};
  expect_changes_only_inside(pixels_of(*plain), pixels_of(*drawn), 1920, inside);
  // The picture is placed in the window's safe area, from the window's corner.
  const OverlayBox box = overlay_box(safe_area(window.window_width, window.window_height),
                                     {5000, 5000, 10000}, 64, 64);
  EXPECT_TRUE(
      is_red(pixel_at(pixels_of(*drawn), 1920, window.x + box.x + 1, window.y + box.y + 1)));
  // One pixel inside the left edge is red and one pixel outside is not, which pins the picture's
  // horizontal position. A box measured from the frame's corner instead of the window's would miss
  // both.
  EXPECT_FALSE(
      is_red(pixel_at(pixels_of(*drawn), 1920, window.x + box.x - 1, window.y + box.y + 1)));
}

TEST_F(PreviewFrames, AScrubFrameDrawsItsOverlaysAndCaptions) {
  PreviewOverlayPlan overlays = caption_plan();
  // The same height at two horizontal positions, so the image and the video can be checked apart.
  const ConnectedFrame image_frame{2500, 3000, 2500};
  const ConnectedFrame video_frame{7500, 3000, 2500};
  overlays.items.images = {red_item(image_frame)};
  overlays.items.videos = {{2, 500, 60000, video_frame, *blue_, {2, 1}, 64, 64}};
  const auto frame =
      render_scrub_frame(whole(2), *small_, Rational{1, 1}, 3, 7, ScrubControl{}, overlays);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->header.seek_seq, 7u);
  EXPECT_TRUE(frame->header.burned_captions);
  // The copy is there because header_of is given a vector. The search then shows that seek_seq
  // reached the message's own header and not just the struct beside it.
  const std::vector<uint8_t> bytes(frame->message.view().begin(), frame->message.view().end());
  EXPECT_NE(testing::header_of(bytes).find(R"("seek_seq":7)"), std::string::npos);
  const SafeArea area = safe_area(320, 240);
  const OverlayBox image = overlay_box(area, image_frame, 64, 64);
  const OverlayBox video = overlay_box(area, video_frame, 64, 64);
  const std::span<const uint8_t> pixels = pixels_of(*frame);
  EXPECT_TRUE(is_red(pixel_at(pixels, 320, image.x + image.width / 2, image.y + image.height / 2)));
  const std::vector<uint8_t> blue =
      pixel_at(pixels, 320, video.x + video.width / 2, video.y + video.height / 2);
  // The bounds are loose because the blue has been through lossy H.264 and a YUV conversion.
  EXPECT_LT(blue[0], 40);
  EXPECT_GT(blue[2], 200);

  // A scrub without overlays or a seek number still gives a frame, with neither marked in its
  // header.
  const auto plain =
      render_scrub_frame(whole(2), *small_, Rational{1, 1}, 4, std::nullopt, ScrubControl{}, {});
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->header.seek_seq.has_value());
  EXPECT_FALSE(plain->header.burned_captions);
}

TEST_F(PreviewFrames, NoScrubFrameWhenSupersededOrUndecodable) {
  auto counter = std::make_shared<std::atomic<uint64_t>>(5);
  // The shared counter stands at 5 while the token carries 4, so a newer scrub has taken over.
  const ScrubControl superseded{false, 0, counter, 4};
  EXPECT_FALSE(render_scrub_frame(whole(2), *small_, Rational{1, 1}, 1, 4, superseded, {}));
  // The default token supersedes nothing, so the absent file alone accounts for the empty result.
  EXPECT_FALSE(
      render_scrub_frame(whole(2), *dir_ / "gone.mp4", Rational{1, 1}, 1, 4, ScrubControl{}, {}));
}

}  // namespace
}  // namespace vc
