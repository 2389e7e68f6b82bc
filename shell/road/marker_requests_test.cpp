// The marker imports through the ipc road, with the seam between the job and
// the commit where another request may close the project.
#include "shell/road/marker_requests.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/road/ipc_road.h"
#include "shell/road/road_testing.h"
#include "tools/vc-engine/fixture_project.h"

namespace vc::road {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Four words over 4 s, open, and a marker export with three markers on them.
struct MarkerFixture : RoadFixture {
  // The folder comes from the base fixture, which is complete before these members are
  // initialised.
  fs::path project = root / "talk.vellumcast";
  fs::path markers = root.write("stream.csv",
                                "timestamp,role,username,description\n"
                                "0:00:01,editor,ann,Opening\n0:00:02,editor,bo,Middle\n"
                                "0:00:03,editor,cy,Close\n");
  MarkerFixture() {
    // Times are fractions of a second and each word lasts 1 s, so the last ends at 4/1, matching
    // the 4000000 microseconds given below. The markers at 1, 2 and 3 s fall on the starts of
    // "um", "big" and "world".
    const std::string words =
        R"([{"text":"Hello","start":{"num":0,"den":1},"end":{"num":1,"den":1}},)"
        R"({"text":"um","start":{"num":1,"den":1},"end":{"num":2,"den":1}},)"
        R"({"text":"big","start":{"num":2,"den":1},"end":{"num":3,"den":1}},)"
        R"({"text":"world","start":{"num":3,"den":1},"end":{"num":4,"den":1}}])";
    // The media is named by the relative path "talk.wav", so the project is made with the test's
    // folder as the current one. The current folder belongs to the whole process and is put back
    // afterwards.
    const fs::path here = fs::current_path();
    fs::current_path(root.path());
    auto made = make_fixture_project(
        project, fmt::format(R"({{"media":"talk.wav","duration_micros":4000000,)"
                             R"("has_video":false,"words":{}}})",
                             words));
    fs::current_path(here);
    EXPECT_TRUE(made) << made.error();
    // Takes request id 1, so the tests number theirs from 2.
    open(1);
  }
  // The seams outlive the fixture, and the hooks capture a test's locals by reference. Clearing
  // them here keeps a later import from calling a hook whose captures are gone.
  ~MarkerFixture() { marker_seams() = {}; }
  std::string open(uint64_t id) {
    return send(fmt::format(R"({{"id":{},"op":"openProject","path":"{}"}})", id, project.string()));
  }
};

TEST(ImportMarkersRequest, AProjectClosedBeforeTheCommitGetsNothingApplied) {
  MarkerFixture f;
  // Runs on the import's own thread and closes the project under the dispatcher mutex, which works
  // only because the import holds no lock between its job and its commit.
  marker_seams().before_commit = [&] {
    EXPECT_TRUE(route_request(IpcRequest{8, ops::CloseProject{}}, f.app));
  };
  EXPECT_EQ(f.send(fmt::format(R"({{"id":2,"op":"importMarkers","path":"{}","origin":"text"}})",
                               f.markers.string())),
            fmt::format(R"({{"id":2,"status":"err","error":{{"code":"no_project_open",)"
                        R"("message":"no project is open"}}}})"));
  marker_seams() = {};
  // Each also passes on an empty list, so this does not require the import to have sent any event.
  EXPECT_THAT(f.engine_events(), ::testing::Each(::testing::Not(HasSubstr("stateChanged"))));

  // Opening the project again makes its labels and undo state readable, to show that nothing of
  // the import was kept.
  EXPECT_THAT(f.open(3), HasSubstr(R"("kind":"ack")"));
  EXPECT_EQ(f.send(R"({"id":4,"op":"getLabels"})"),
            R"({"id":4,"status":"ok","payload":{"kind":"labels","labels":[]}})");
  EXPECT_EQ(f.send(R"({"id":5,"op":"getUndoState"})"),
            R"({"id":5,"status":"ok","payload":{"kind":"undoStatus",)"
            R"("undo":{"can_undo":false,"can_redo":false}}})");
}

TEST(ImportEmbeddedMarkersRequest, AFailedReadNeverReachesTheCommit) {
  MarkerFixture f;
  // The stand-in media has no chapters to read: the job fails first, and
  // the seam is never reached.
  bool reached = false;
  marker_seams().before_commit = [&] { reached = true; };
  EXPECT_THAT(f.send(R"({"id":2,"op":"importEmbeddedMarkers","origin":"text"})"),
              HasSubstr(R"("code":"media_probe_failed")"));
  // The hook is the first thing commit_placed_markers runs, so a flag still false means that
  // function was not entered.
  EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace vc::road
