/*
 * Checks the helpers a picture passes through in a software export: the clamped frame rate, the
 * mapping from source to output time, the frame hold that decides how often a picture is written,
 * the overlay clock, the progress reports and the source picture rules. The frame tests share
 * run_grid, which plays a fake decoder through mapping and hold and collects numbers instead of
 * encoded pictures. The others are mostly tables of inputs and expected results. Progress runs on
 * a clock the test moves by hand, so nothing waits for real time.
 */
#include "core/export/software_sink.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "core/export/render_programme.h"

namespace vc {
namespace {

// Slow rates are doubled until they are fast enough, so 10 becomes 20 and then 40, and 1 ends at
// 32; 20 is still doubled while 23 stays. Values above 60 become 60. A zero numerator or
// denominator comes back unchanged, and 24000/1001 keeps its exact fraction.
TEST(ClampExportFrameRate, DoublesSlowRatesCapsFastOnesAndKeepsTheRest) {
  struct Row {
    AVRational rate;
    AVRational clamped;
  };
  const Row rows[] = {
      {{15, 1}, {30, 1}},      {{12, 1}, {24, 1}},
      {{10, 1}, {40, 1}},      {{24000, 1001}, {24000, 1001}},
      {{30, 2}, {30, 1}},      {{1, 1}, {32, 1}},
      {{23, 1}, {23, 1}},      {{60, 1}, {60, 1}},
      {{61, 1}, {60, 1}},      {{120, 1}, {60, 1}},
      {{0, 1}, {0, 1}},        {{30, 0}, {30, 0}},
      {{1, 1 << 30}, {23, 1}},  // the doubling overflows
  };
  for (const Row& row : rows) {
    const AVRational got = clamp_export_frame_rate(row.rate);
    EXPECT_EQ(got.num, row.clamped.num) << row.rate.num << "/" << row.rate.den;
    EXPECT_EQ(got.den, row.clamped.den) << row.rate.num << "/" << row.rate.den;
  }
}

// A decoded frame numbered `number` at pts `pts`.
struct FakeFrame {
  int64_t pts;
  // Carried as the frame's single pixel byte, which makes a written frame recognisable at the far
  // end.
  uint8_t number;
};

// What reached the muxer: each converted frame's number, once per write.
struct Written {
  std::vector<uint8_t> numbers;
};

// Frames of a fake decoder at time base 1 / tb_den through the mapping and the
// frame hold of an output at `rate`, flushed at output time `end`.
Written run_grid(const std::vector<FakeFrame>& frames, int tb_den, const PlaySegment& segment,
                 AVRational rate, const Rational& end) {
  FrameHold hold = start_frame_hold(rate);
  Written written;
  // A repeat of 0 adds nothing, which is how a dropped frame shows up in the result.
  const auto write = [&](const HeldWrite& w) {
    for (int64_t i = 0; i < w.repeat; ++i) written.numbers.push_back(w.frame.pixels.at(0));
  };
  FramePtr frame(av_frame_alloc());
  for (const FakeFrame& fake : frames) {
    frame->pts = fake.pts;
    auto mapped = map_frame_to_output(*frame, {1, tb_den}, segment, segment.output_start);
    EXPECT_TRUE(mapped.has_value());
    if (mapped->kind == MappedFrame::SegmentDone) break;
    if (mapped->kind == MappedFrame::Skip) continue;
    ConvertedFrame converted{{fake.number}, mapped->source_time, mapped->output_time, 1, 1, true};
    if (auto previous = hold_frame(hold, std::move(converted))) write(*previous);
  }
  // No later frame exists to close the held one, so `end` takes that part. If no frame reached the
  // hold, nothing is written.
  if (hold.held) write({*hold.held, frame_repeat(hold, end)});
  return written;
}

// Numbers are cast to a byte, so they stay distinct for counts up to 256; the largest used here is
// 90.
std::vector<FakeFrame> numbered(int count, int64_t pts_step = 1) {
  std::vector<FakeFrame> frames;
  for (int k = 0; k < count; ++k) frames.push_back({k * pts_step, static_cast<uint8_t>(k)});
  return frames;
}

// Builds expected output: (0, 6, 2) gives 0, 2, 4, 6, 8, 10, and (0, 6, 1, 2) gives 0, 0, 1, 1 and
// so on up to 5, 5.
std::vector<uint8_t> numbers_in_order(int from, int count, int step = 1, int times = 1) {
  std::vector<uint8_t> numbers;
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < times; ++i) numbers.push_back(static_cast<uint8_t>(from + k * step));
  }
  return numbers;
}

TEST(FrameGrid, FramesOnTheGridAreEachWrittenOnceTheLastByTheFlush) {
  // The fields are the output start, then the source start and end. Frame 8 lies at 8/30 and the
  // flush at 9/30, so it fills exactly one slot.
  const PlaySegment whole{{0, 1}, {0, 1}, {10, 1}};
  const Written written = run_grid(numbered(9), 30, whole, {30, 1}, {9, 30});
  EXPECT_EQ(written.numbers, numbers_in_order(0, 9));
}

// At 120 fps, frame 1 lasts from 1/120 to 2/120 and no multiple of 1/60 starts inside it, so it
// drops. At 15 fps the flush at 6/15 equals 12/30, which gives the last frame slots 10 and 11.
TEST(FrameGrid, SlowFramesRepeatAndFastOnesDrop) {
  const PlaySegment whole{{0, 1}, {0, 1}, {10, 1}};
  // 15 fps on a 30 fps grid: every frame twice.
  EXPECT_EQ(run_grid(numbered(6), 15, whole, {30, 1}, {6, 15}).numbers,
            numbers_in_order(0, 6, 1, 2));
  // 120 fps on a 60 fps grid: every second frame has a repeat of 0.
  EXPECT_EQ(run_grid(numbered(12), 120, whole, {60, 1}, {12, 120}).numbers,
            numbers_in_order(0, 6, 2));
  // Without a grid every frame is written once.
  EXPECT_EQ(run_grid(numbered(5), 15, whole, {0, 1}, {5, 15}).numbers, numbers_in_order(0, 5));
}

TEST(FrameGrid, FramesBeforeTheSegmentAreNeverWrittenAndItsEndStopsIt) {
  // The keyframe seek lands at source 0; the segment plays [1, 2).
  const PlaySegment segment{{0, 1}, {1, 1}, {2, 1}};
  // Of three seconds of frames, 0 to 29 lie before the segment and frame 60, at source time 2,
  // ends it. That leaves 30 to 59, the last written by the flush at output time 1.
  const Written written = run_grid(numbered(90), 30, segment, {30, 1}, {1, 1});
  EXPECT_EQ(written.numbers, numbers_in_order(30, 30));
}

TEST(MapFrameToOutput, SkipsFramesWithoutTimeAndKeepsTheOutputTimeExact) {
  // Output time is source time minus 1 plus 1/3. For pts 1001 at 1/1000 that is 1/1000 + 1/3 =
  // 1003/3000, held as a fraction without rounding. The start is inclusive and the end exclusive:
  // 30/30 is inside, 60/30 is done.
  const PlaySegment segment{{1, 3}, {1, 1}, {2, 1}};
  struct Row {
    int64_t pts;
    AVRational time_base;
    MappedFrame::Kind kind;
    Rational output;
  };
  const Row rows[] = {
      {AV_NOPTS_VALUE, {1, 30}, MappedFrame::Skip, {}},
      {30, {0, 30}, MappedFrame::Skip, {}},
      {29, {1, 30}, MappedFrame::Skip, {}},
      {30, {1, 30}, MappedFrame::Inside, {1, 3}},
      {31, {1, 30}, MappedFrame::Inside, {11, 30}},
      {1001, {1, 1000}, MappedFrame::Inside, {1003, 3000}},
      {60, {1, 30}, MappedFrame::SegmentDone, {}},
  };
  FramePtr frame(av_frame_alloc());
  for (const Row& row : rows) {
    frame->pts = row.pts;
    const auto mapped = map_frame_to_output(*frame, row.time_base, segment, segment.output_start);
    ASSERT_TRUE(mapped.has_value()) << row.pts;
    EXPECT_EQ(mapped->kind, row.kind) << row.pts;
    // The output time is compared for inside frames alone; the other rows leave it empty.
    if (row.kind == MappedFrame::Inside) {
      EXPECT_EQ(mapped->output_time, row.output) << row.pts;
    }
  }
}

// The two times are added before rounding: 1001/2000 s + 2 s is 2500.5 ms and becomes 2501. Half a
// millisecond alone becomes 1.
TEST(OverlayTime, RoundsHalfUpAndSurvivesAnOverflowingSum) {
  EXPECT_EQ(overlay_time_ms({1, 3}, {0, 1}), 333);
  EXPECT_EQ(overlay_time_ms({1, 2000}, {0, 1}), 1);
  EXPECT_EQ(overlay_time_ms({1001, 2000}, {2, 1}), 2501);
  EXPECT_EQ(overlay_time_ms({2, 3}, {10, 1}), 10667);
  // The sum's denominator does not fit: each part is rounded alone.
  EXPECT_EQ(overlay_time_ms({1, 3}, {INT64_MAX / 1000, INT64_MAX - 2}), 333 + 1);
}

// Both lambdas capture `this`, so a recorder must stay where it was built; a copy's callbacks
// would still write to the original.
struct ProgressRecorder {
  std::vector<std::pair<ExportStage, float>> calls;
  ExportClock::time_point now{};
  ExportProgressState progress;

  ProgressRecorder() {
    progress.callback = [this](ExportStage stage, float fraction) {
      calls.emplace_back(stage, fraction);
    };
    progress.now = [this] { return now; };
    // Ten seconds in microseconds, so a report at 2 seconds is the fraction 0.2.
    progress.total_us = 10'000'000;
  }
  void wait(int ms) { now += std::chrono::milliseconds(ms); }
};

// The interval runs from the last delivered report, not the last attempt. Delivery happens at 0,
// 250, 500 and 750 ms; the attempts at 100, 350 and 499 ms are dropped and do not restart the
// wait. Exactly 250 ms is enough.
TEST(ExportProgress, EncodingReportsAtMostEveryQuarterSecond) {
  ProgressRecorder r;
  set_export_stage(r.progress, ExportStage::Encoding);
  r.wait(100);
  report_export_progress(r.progress, 1, 1);  // 100 ms after the stage began
  r.wait(150);
  report_export_progress(r.progress, 2, 1);
  r.wait(100);
  report_export_progress(r.progress, 3, 1);
  r.wait(149);
  report_export_progress(r.progress, 4, 1);  // 249 ms after the last
  r.wait(1);
  report_export_progress(r.progress, 20, 1);  // past the end: 1
  r.wait(250);
  report_export_progress(r.progress, -1, 1);  // before the start: 0
  const std::vector<std::pair<ExportStage, float>> expected = {
      {ExportStage::Encoding, 0.0f},
      {ExportStage::Encoding, 0.2f},
      {ExportStage::Encoding, 1.0f},
      {ExportStage::Encoding, 0.0f},
  };
  EXPECT_EQ(r.calls, expected);
}

TEST(ExportProgress, NothingOutsideEncodingOrWithoutATotal) {
  ProgressRecorder r;
  report_export_progress(r.progress, 1, 1);  // no stage yet
  set_export_stage(r.progress, ExportStage::AudioPrerender);
  r.wait(1000);
  report_export_progress(r.progress, 1, 1);
  set_export_stage(r.progress, ExportStage::Encoding);
  r.progress.total_us = 0;
  r.wait(1000);
  report_export_progress(r.progress, 1, 1);
  EXPECT_EQ(r.calls.size(), 2u);  // the two stage changes
  // Huge times saturate rather than wrap.
  r.progress.total_us = 1;
  // No time has passed since the report without a total, yet this one is delivered: a report
  // suppressed for lack of a total does not use up the interval.
  report_export_progress(r.progress, INT64_MAX, 1);
  EXPECT_EQ(r.calls.back(), std::pair(ExportStage::Encoding, 1.0f));
}

// The first flag follows BT.2020 primaries or a PQ, HLG or BT.2020 transfer. The second follows
// the BT.470BG, SMPTE 170M and SMPTE 240M matrices, and an unspecified matrix at 720 × 480 but not
// at 1279 × 720. The third is set when the width exceeds the limit, so 1920 under a limit of 1920
// needs nothing. A small picture that states BT.709 needs nothing either.
TEST(SourcePictureNeeds, FollowsTheColourAndWidthRules) {
  struct Row {
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic transfer;
    AVColorSpace space;
    int width;
    int height;
    std::optional<uint32_t> max_width;
    SourcePictureNeeds needs;
  };
  constexpr auto kPri709 = AVCOL_PRI_BT709;
  constexpr auto kTrc709 = AVCOL_TRC_BT709;
  constexpr auto kUnspecified = AVCOL_SPC_UNSPECIFIED;
  const Row rows[] = {
      {AVCOL_PRI_UNSPECIFIED,
       AVCOL_TRC_UNSPECIFIED,
       kUnspecified,
       720,
       480,
       {},
       {false, true, false}},
      {AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, kUnspecified, 1280, 720, {}, {}},
      {AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, kUnspecified, 1279, 720, {}, {}},
      {kPri709, kTrc709, AVCOL_SPC_BT470BG, 1920, 1080, {}, {false, true, false}},
      {kPri709, kTrc709, AVCOL_SPC_SMPTE170M, 1920, 1080, {}, {false, true, false}},
      {kPri709, kTrc709, AVCOL_SPC_SMPTE240M, 1920, 1080, {}, {false, true, false}},
      {kPri709, kTrc709, AVCOL_SPC_BT709, 640, 360, {}, {}},
      {AVCOL_PRI_BT2020, kTrc709, AVCOL_SPC_BT2020_NCL, 1920, 1080, {}, {true, false, false}},
      {kPri709, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT709, 1920, 1080, {}, {true, false, false}},
      {kPri709, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT709, 1920, 1080, {}, {true, false, false}},
      {kPri709, AVCOL_TRC_BT2020_10, AVCOL_SPC_BT709, 1920, 1080, {}, {true, false, false}},
      {kPri709, AVCOL_TRC_BT2020_12, AVCOL_SPC_BT709, 1920, 1080, {}, {true, false, false}},
      {kPri709, kTrc709, AVCOL_SPC_BT709, 3840, 2160, 1920u, {false, false, true}},
      {kPri709, kTrc709, AVCOL_SPC_BT709, 1920, 1080, 1920u, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(source_picture_needs(row.primaries, row.transfer, row.space, row.width, row.height,
                                   row.max_width),
              row.needs)
        << row.width << "x" << row.height << " space " << row.space << " trc " << row.transfer;
  }
  // With max width 1920, a 3840 × 2160 source comes out 1920 × 1080.
  EXPECT_EQ(fit_to_max_width({3840, 2160}, 1920), (VideoSize{1920, 1080}));
}

}  // namespace
}  // namespace vc
