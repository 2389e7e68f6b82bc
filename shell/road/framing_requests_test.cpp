// The framing requests through the ipc road, with the detector's place taken
// by the seam: detections chosen by the test, and a detection held while
// other requests run.
#include "shell/road/framing_requests.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/media/media_testing.h"
#include "shell/road/road_testing.h"

namespace vc::road {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Every sample of the scan shows one face, side x side at (cx, cy), in a
// 1920 x 1080 source.
FaceScan one_face_scan(const PreparedFaceJob& job, float cx, float cy, float side) {
  const FaceDetection face{
      .eye = std::nullopt, .cx = cx, .cy = cy, .w = side, .h = side, .score = 0.95f};
  return {std::vector(job.times.size(), std::vector{face}), 1920, 1080};
}

// A project on a second of test picture, whose clip 1 plays it all.
struct FramingFixture : RoadFixture {
  FramingFixture() {
    const fs::path media =
        testing::make_media(root, "pattern.mp4", "-f lavfi -i testsrc=size=160x120:rate=5 -t 1");
    send(fmt::format(R"({{"id":1,"op":"newProject","path":"{}"}})",
                     (root / "show.vellumcast").string()));
    send(fmt::format(R"({{"id":2,"op":"importMedia","path":"{}"}})", media.string()));
  }
  ~FramingFixture() { framing_seams() = {}; }
  std::string zoom(std::string_view fields) {
    return send(
        fmt::format(R"({{"id":5,"op":"analyzeClipZoom","source_id":1,"clip_id":1,{}}})", fields));
  }
};

TEST(DetectFacesAtTimeRequest, ATimeRefusedInThePrepareStepDecodesNothing) {
  FramingFixture f;
  int scans = 0;
  framing_seams().scan = [&](const PreparedFaceJob&) {
    ++scans;
    return FaceScan{};
  };
  EXPECT_EQ(f.send(R"({"id":3,"op":"detectFacesAtTime","source_id":1,"time_num":1,"time_den":0})"),
            R"({"id":3,"status":"err","error":{"code":"arithmetic",)"
            R"("message":"denominator must be positive, got 0"}})");
  EXPECT_EQ(scans, 0);
}

TEST(AnalyzeClipZoomRequest, TheLargestZoomTheFaceAllowsAgainstThePercentAsked) {
  FramingFixture f;
  // The face's top lies 66 px below the frame's: 12 % is the most that
  // keeps the margin above it.
  framing_seams().scan = [](const PreparedFaceJob& job) {
    return one_face_scan(job, 960, 166, 200);
  };
  constexpr std::string_view kAnchor =
      R"("anchor":{"x":{"num":1,"den":2},"y":{"num":83,"den":540}})";
  EXPECT_EQ(f.zoom(R"("percent":10)"),
            fmt::format(R"({{"id":5,"status":"ok","payload":{{"kind":"clipZoomAnalyzed",)"
                        R"("eligible":true,"reason":null,{},"max_percent":12}}}})",
                        kAnchor));
  EXPECT_EQ(f.zoom(R"("percent":15)"),
            fmt::format(R"({{"id":5,"status":"ok","payload":{{"kind":"clipZoomAnalyzed",)"
                        R"("eligible":false,"reason":"tooMuchZoom",{},"max_percent":12}}}})",
                        kAnchor));
}

TEST(AnalyzeClipZoomRequest, AFramePositionIsHeldToTheFrameAndDefaultsToTheCentre) {
  FramingFixture f;
  // Near the right edge: inside a square crop at position 1, outside the
  // centred one.
  framing_seams().scan = [](const PreparedFaceJob& job) {
    return one_face_scan(job, 1700, 540, 100);
  };
  const std::string right = f.zoom(R"("percent":5,"frame":"square11","frame_position":1.0)");
  const std::string centre = f.zoom(R"("percent":5,"frame":"square11","frame_position":0.5)");
  ASSERT_THAT(right, HasSubstr(R"("eligible":true)"));
  ASSERT_THAT(centre, HasSubstr(R"("reason":"noRoom")"));
  EXPECT_EQ(f.zoom(R"("percent":5,"frame":"square11","frame_position":2.5)"), right);
  EXPECT_EQ(f.zoom(R"("percent":5,"frame":"square11")"), centre);
}

TEST(FramingRequests, ADetectionRunsWithoutTheDispatcherMutex) {
  FramingFixture f;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  framing_seams().scan = [&](const PreparedFaceJob&) {
    entered.set_value();
    released.wait();
    return FaceScan{};
  };
  auto detection =
      f.start(R"({"id":3,"op":"detectFacesAtTime","source_id":1,"time_num":1,"time_den":2})");
  std::future<void> in_detection = entered.get_future();
  ASSERT_TRUE(f.ready_within(in_detection, 120s));
  auto undo = f.start(R"({"id":4,"op":"getUndoState"})");
  const bool answered = f.ready_within(undo, 120s);
  release.set_value();
  ASSERT_TRUE(answered);
  EXPECT_THAT(f.text(undo.get()), HasSubstr(R"("kind":"undoStatus")"));
  ASSERT_TRUE(f.ready_within(detection, 120s));
  EXPECT_EQ(f.text(detection.get()),
            R"({"id":3,"status":"ok","payload":{"kind":"facesDetected","faces":[],)"
            R"("src_width":0,"src_height":0}})");
}

}  // namespace
}  // namespace vc::road
