/*
 * Tests the parts of the framing operations that need neither a session nor a detector: sample
 * times, optional times, the crop position and the replies built from a scan. Scans are made by
 * hand from a few boxes in a 1920 by 1080 frame, so each expected value can be worked out on
 * paper.
 */
#include "core/ipc/framing_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vc {
namespace {

// A square box given by its centre, with no eye position and a fixed score.
FaceDetection face_at(float cx, float cy, float side) {
  return {.eye = std::nullopt, .cx = cx, .cy = cy, .w = side, .h = side, .score = 0.95f};
}

// A scan as the detector gives it: every sample shows the same faces.
FaceScan scan_of(std::vector<FaceDetection> faces, size_t samples) {
  return {std::vector(samples, faces), 1920, 1080};
}

TEST(FramePositionSampleTimes, NineMidpointsAndTheCurrentTimeAsATenth) {
  const TimeRange span{Rational{0, 1}, Rational{9, 1}};
  // Nine parts of length 1 over 0..9, so each midpoint lies half a unit after a whole number.
  const std::vector<Rational> nine{{1, 2},  {3, 2},  {5, 2},  {7, 2}, {9, 2},
                                   {11, 2}, {13, 2}, {15, 2}, {17, 2}};

  const auto without = frame_position_sample_times(span, std::nullopt);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->times, nine);
  EXPECT_EQ(without->current, std::nullopt);

  const auto with = frame_position_sample_times(span, Rational{4, 1});
  ASSERT_TRUE(with);
  ASSERT_EQ(with->times.size(), 10u);
  // The current time comes after the midpoints although 4 lies among them; the list is not sorted.
  EXPECT_EQ(with->current, 9u);
  EXPECT_EQ(with->times[9], (Rational{4, 1}));

  // Start equals end, which is a valid request with nothing to sample.
  const auto empty = frame_position_sample_times({Rational{3, 1}, Rational{3, 1}}, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->times.empty());
}

TEST(ParseOptionalTime, BothPartsMakeATimeCheckedAsOne) {
  const struct {
    std::optional<int64_t> num;
    std::optional<int64_t> den;
    std::expected<std::optional<Rational>, IpcError> time;
  } cases[] = {
      {3, 2, Rational{3, 2}},
      {3, std::nullopt, std::nullopt},
      {std::nullopt, 2, std::nullopt},
      {1, 0,
       std::unexpected(IpcError{IpcErrorCode::Arithmetic, "denominator must be positive, got 0"})},
      {-1, 1,
       std::unexpected(
           IpcError{IpcErrorCode::Arithmetic, "numerator must be non-negative, got -1"})},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(parse_optional_time(cases[i].num, cases[i].den), cases[i].time) << "case " << i;
  }
}

TEST(ClipZoomPosition, TheRequestsWhenFiniteHeldToTheFrame) {
  // Infinity expects the centre, not the edge that 1.7 is held to.
  const struct {
    std::optional<double> given;
    double used;
  } cases[] = {{std::nullopt, 0.5}, {std::nan(""), 0.5}, {INFINITY, 0.5},
               {1.7, 1.0},          {-0.2, 0.0},         {0.3, 0.3}};
  for (const auto& c : cases) EXPECT_EQ(clip_zoom_position(c.given), c.used);
}

TEST(FacesDetectedReply, TheOnlySamplesFacesInTheDetectorsOrder) {
  // One sample with two faces. The right-hand face comes first and must stay first, so sorting by
  // position would fail here.
  const FaceScan scan{{{face_at(900, 400, 200), face_at(300, 500, 120)}}, 1920, 1080};
  const replies::FacesDetected reply = faces_detected_reply(scan);
  EXPECT_EQ(reply.faces,
            (std::vector<FaceBox>{{900, 400, 200, 200, 0.95f}, {300, 500, 120, 120, 0.95f}}));
  EXPECT_EQ(reply.src_width, 1920u);
  EXPECT_EQ(reply.src_height, 1080u);
  // No samples at all, unlike a sample that shows no face.
  EXPECT_TRUE(faces_detected_reply(FaceScan{{}, 320, 240}).faces.empty());
}

TEST(ClipZoomReply, TheRequestedPercentAgainstTheLargestThatFits) {
  // Preset and frame position stay unset, so the zoom is judged at the centre, 0.5.
  PreparedClipZoom prepared;
  prepared.faces.times.resize(kFaceSamples);
  // The face's top lies 66 px below the frame's: a 12 % zoom around its
  // centre leaves the 54 px (5 %) the window keeps above it; 13 % does not.
  const FaceScan scan = scan_of({face_at(960, 166, 200)}, kFaceSamples);
  // The face's centre as a fraction of the frame: 960/1920 is 1/2 and 166/1080 is 83/540.
  const ZoomAnchor anchor{Rational{1, 2}, Rational{83, 540}};

  prepared.percent = 10;
  EXPECT_EQ(clip_zoom_reply(prepared, scan),
            (replies::ClipZoomAnalyzed{true, std::nullopt, anchor, 12}));
  prepared.percent = 15;
  EXPECT_EQ(clip_zoom_reply(prepared, scan),
            (replies::ClipZoomAnalyzed{false, ZoomReason::TooMuchZoom, anchor, 12}));

  // A clip of no length samples nothing, and nothing shows a face.
  prepared.faces.times.clear();
  EXPECT_EQ(clip_zoom_reply(prepared, FaceScan{{}, 1920, 1080}),
            (replies::ClipZoomAnalyzed{false, ZoomReason::NoFace, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace vc
