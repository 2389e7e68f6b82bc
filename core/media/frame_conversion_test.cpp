/*
 * Checks frame conversion on small synthetic pictures whose bytes are known, so that expected
 * pixels can be written out by hand. Frames from counting_frame go through convert_frame_to_output
 * with a state made by init_hw_scale_state, and the tests look both at the returned picture and at
 * what the state kept, such as scaler_key and scaler_builds. Zoom lookup, plane rotation and
 * window copying are called directly, with no conversion around them.
 */
#include "core/media/frame_conversion.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vc {
namespace {

// The anchor is off centre and differs per axis, 1/4 across and 3/4 down, so a lookup that swapped
// the axes would show.
ZoomSpan span(int64_t start, int64_t end, uint8_t percent) {
  return ZoomSpan{{rational_whole(start), rational_whole(end)},
                  ClipZoom{percent, ZoomAnchor{Rational{1, 4}, Rational{3, 4}}}};
}

// A frame of the format and size whose bytes count up from 0 through each
// plane, rows padded to the frame's own alignment.
FramePtr counting_frame(AVPixelFormat format, int width, int height) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  // The counter runs on from one plane to the next, so chroma bytes continue where luma stopped;
  // being eight bits wide, it goes from 255 back to 0.
  uint8_t value = 0;
  const int planes = format == AV_PIX_FMT_NV12 ? 2 : 1;
  for (int plane = 0; plane < planes; ++plane) {
    const int rows = plane == 0 ? height : height / 2;
    const int bytes = format == AV_PIX_FMT_RGBA ? width * 4 : width;
    for (int row = 0; row < rows; ++row) {
      for (int x = 0; x < bytes; ++x)
        frame->data[plane][row * frame->linesize[plane] + x] = value++;
    }
  }
  return frame;
}

TEST(ZoomSpans, TheEndIsOutsideAndTheFirstOverlappingSpanWins) {
  // Both spans hold 3/2, and the first gives 110/100 = 11/10. At 2 only the second is left, with
  // 105/100 = 21/20.
  const ZoomSpan spans[] = {span(0, 2, 10), span(1, 3, 5)};
  const std::optional<CropZoom> first = zoom_at(spans, Rational{3, 2});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->num, 11u);
  EXPECT_EQ(first->den, 10u);
  EXPECT_DOUBLE_EQ(first->anchor_x, 0.25);
  EXPECT_DOUBLE_EQ(first->anchor_y, 0.75);
  const std::optional<CropZoom> second = zoom_at(spans, rational_whole(2));
  ASSERT_TRUE(second) << "the end of the first span belongs to the second";
  EXPECT_EQ(second->num, 21u);
  EXPECT_EQ(second->den, 20u);
  EXPECT_FALSE(zoom_at(spans, rational_whole(3)));
}

TEST(ZoomSpans, ReplacedOnlyWhenTheyDiffer) {
  FrameConversionState state = init_hw_scale_state(4, 2, false, std::nullopt, false, 0);
  const ZoomSpan spans[] = {span(0, 2, 10)};
  EXPECT_TRUE(replace_segments_if_changed(state, spans));
  EXPECT_FALSE(replace_segments_if_changed(state, spans));
  const ZoomSpan other[] = {span(0, 2, 11)};
  EXPECT_TRUE(replace_segments_if_changed(state, other));
  // An empty list also differs from the one span held, so it clears the state and reports a
  // change.
  EXPECT_TRUE(replace_segments_if_changed(state, {}));
}

TEST(FrameConversion, RgbaAtTheOutputSizeIsCopiedWithoutAScaler) {
  FrameConversionState state = init_hw_scale_state(6, 4, false, std::nullopt, false, 0);
  const FramePtr frame = counting_frame(AV_PIX_FMT_RGBA, 6, 4);
  auto converted = convert_frame_to_output(state, *frame, Rational{1, 25}, Rational{2, 25});
  ASSERT_TRUE(converted) << display_media_error(converted.error());
  // 96 bytes counting from 0 with no gap: a padding byte copied from the end of a source row would
  // break the sequence.
  std::vector<uint8_t> expected(6 * 4 * 4);
  std::iota(expected.begin(), expected.end(), uint8_t{0});
  EXPECT_EQ(converted->pixels, expected);
  EXPECT_EQ(state.scaler_builds, 0u);
  EXPECT_EQ(converted->source_time, (Rational{1, 25}));
  EXPECT_EQ(converted->output_time, (Rational{2, 25}));
}

TEST(FrameConversion, AScalerIsBuiltOncePerPairing) {
  FrameConversionState state = init_hw_scale_state(8, 4, false, std::nullopt, false, 0);
  const FramePtr frame = counting_frame(AV_PIX_FMT_RGBA, 16, 8);
  ASSERT_TRUE(convert_frame_to_output(state, *frame, {}, {}));
  ASSERT_TRUE(convert_frame_to_output(state, *frame, {}, {}));
  EXPECT_EQ(state.scaler_builds, 1u);
  const FramePtr other = counting_frame(AV_PIX_FMT_RGBA, 32, 16);
  ASSERT_TRUE(convert_frame_to_output(state, *other, {}, {}));
  EXPECT_EQ(state.scaler_builds, 2u);
}

TEST(FrameConversion, CropFramingScalesToTheCover) {
  FrameConversionState state = init_hw_scale_state(1080, 1920, false, 0.5, false, 0);
  const FramePtr frame = counting_frame(AV_PIX_FMT_RGBA, 1920, 1080);
  auto converted = convert_frame_to_output(state, *frame, {}, {});
  ASSERT_TRUE(converted) << display_media_error(converted.error());
  // Covering 1080 × 1920 from 1920 × 1080 means scaling by 1920 / 1080. The width becomes 1920 ×
  // 1920 / 1080 = 3413.3, taken up to 3414, and the crop then cuts 1080 columns out of it.
  EXPECT_EQ(state.scaler_key, (ScalerKey{AV_PIX_FMT_RGBA, 1920, 1080, 3414, 1920}));
  EXPECT_EQ(converted->width, 1080u);
  EXPECT_EQ(converted->height, 1920u);
  EXPECT_EQ(converted->pixels.size(), size_t{1080} * 1920 * 4);
}

TEST(FrameConversion, AQuarterTurnMovesLumaAndUvPairs) {
  FrameConversionState state = init_hw_scale_state(4, 2, true, std::nullopt, false, 1);
  const FramePtr frame = counting_frame(AV_PIX_FMT_NV12, 4, 2);  // luma 0..7, UV 8 9 | 10 11
  auto converted = convert_frame_to_output(state, *frame, {}, {});
  ASSERT_TRUE(converted) << display_media_error(converted.error());
  EXPECT_EQ(converted->width, 2u);
  EXPECT_EQ(converted->height, 4u);
  // Luma rows 0 1 2 3 and 4 5 6 7 become four rows of two, read from the bottom up: 4 0, 5 1, 6 2,
  // 7 3. The two UV pairs go from side by side to stacked, which keeps their byte order.
  EXPECT_EQ(converted->pixels, (std::vector<uint8_t>{4, 0, 5, 1, 6, 2, 7, 3, 8, 9, 10, 11}));
}

TEST(FrameConversion, RotatePlaneTurnsAGrid) {
  const std::vector<uint8_t> grid = {0, 1, 2, 3, 4, 5};  // 3 wide, 2 high
  EXPECT_EQ(rotate_plane(grid, 3, 2, 1, 1), (std::vector<uint8_t>{3, 0, 4, 1, 5, 2}));
  EXPECT_EQ(rotate_plane(grid, 3, 2, 1, 2), (std::vector<uint8_t>{5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(rotate_plane(grid, 3, 2, 1, 3), (std::vector<uint8_t>{2, 5, 1, 4, 0, 3}));
  EXPECT_EQ(rotate_plane(grid, 3, 1, 2, 2), (std::vector<uint8_t>{4, 5, 2, 3, 0, 1}))
      << "two-byte cells move whole";
}

TEST(FrameConversion, AWindowOutsideThePlaneIsRefused) {
  const FramePtr frame = counting_frame(AV_PIX_FMT_RGBA, 4, 4);
  // Rows 2 and 3 are the last of four, so a window may end exactly on the frame's edge.
  EXPECT_TRUE(copy_frame_window(false, *frame, {0, 2, 4, 2}));
  // In turn: a row past the bottom (3 + 2 > 4), a column past the right edge (1 + 4 > 4), and a
  // width far beyond the row.
  for (const FrameWindow window :
       {FrameWindow{0, 3, 4, 2}, FrameWindow{1, 0, 4, 1}, FrameWindow{0, 0, 1000, 1}}) {
    const auto refused = copy_frame_window(false, *frame, window);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(display_media_error(refused.error()).starts_with("ffmpeg error: frame window row"));
  }
}

}  // namespace
}  // namespace vc
