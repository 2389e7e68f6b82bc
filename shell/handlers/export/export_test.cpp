/*
 * Runs export and probe requests through the ipc road against a small project made for each test.
 * Some tests send JSON text and compare the reply and events; others call route_request on threads
 * of their own to see what runs together. The before_job seam lets a test look at the mutex holder
 * and the in-flight records at the moment between prepare and job. That seam belongs to the
 * process, so the fixture empties it when it ends.
 */
#include "shell/handlers/export/export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ipc/op.h"
#include "core/media/media_testing.h"
#include "shell/app/shared_states.h"
#include "shell/observe/dispatcher_lock.h"
#include "shell/observe/inflight.h"
#include "shell/road/ipc_road.h"
#include "shell/road/road_testing.h"
#include "tools/vc-engine/fixture_project.h"

namespace vc::handlers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A project over a media file of the given length, open: a stand-in file,
// or with `media` a second of H.264 and AAC made by ffmpeg.
struct ExportFixture : road::RoadFixture {
  // Initialised from root, a member of the base, which is built before this one.
  fs::path project = root / "talk.vellumcast";
  explicit ExportFixture(int64_t duration_micros, bool media = false) {
    if (media) {
      (void)testing::make_media(root, "talk.mp4",
                                "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                                "sine=frequency=440:sample_rate=48000:duration=1 -shortest -c:v "
                                "libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac");
    }
    // The fixture names its media as the bare "talk.mp4", so the project is made with root as the
    // current directory. The directory belongs to the whole process and is put back right after.
    const fs::path here = fs::current_path();
    fs::current_path(root.path());
    // Doubled braces are fmt's escape for one brace, so the length is the only value filled in.
    // The one word runs from 0/1 to 1/1 s, which is the kept second the video test measures.
    auto made = make_fixture_project(
        project, fmt::format(R"({{"media":"talk.mp4","duration_micros":{},"has_video":true,)"
                             R"("words":[{{"text":"Hello","start":{{"num":0,"den":1}},)"
                             R"("end":{{"num":1,"den":1}}}}]}})",
                             duration_micros));
    fs::current_path(here);
    EXPECT_TRUE(made) << made.error();
    // Takes request id 1; the tests that go on from here start at 2.
    EXPECT_THAT(send(fmt::format(R"({{"id":1,"op":"openProject","path":"{}"}})", project.string())),
                HasSubstr(R"("kind":"ack")"));
  }
  // The seam's lambda holds references to a test's locals, so it must not survive into the next
  // test.
  ~ExportFixture() { export_seams() = {}; }
};

TEST(ProbeHwAccelRequest, AnswersWhileTheDispatcherMutexIsHeld) {
  road::RoadFixture f;
  // Declared outside the block that holds the mutex. If the wait below fails, the assertion leaves
  // the block and frees the mutex first; only then does the future's destructor wait for the
  // probe, which can finish by that time.
  std::future<ReplyOutcome> answer;
  {
    auto held =
        observe::lock_dispatcher_for_op(shell::dispatcher_mutex(f.app), "test#hold", 99);
    answer = std::async(std::launch::async,
                        [&] { return road::route_request(IpcRequest{1, ops::ProbeHwAccel{}}, f.app); });
    ASSERT_EQ(answer.wait_for(120s), std::future_status::ready) << "the probe waited for the mutex";
  }
  EXPECT_EQ(answer.get(), ReplyOutcome(replies::Ack{}));
  const auto events = f.engine_events();
  // Guards the index below: with fewer than two events, size() - 2 would wrap around. Counting
  // from the end lets other events come before the pair.
  ASSERT_GE(events.size(), 2u);
  EXPECT_THAT(events[events.size() - 2], HasSubstr(R"("event":"transcriptionBackendSelected")"));
  EXPECT_THAT(events.back(), HasSubstr(R"("event":"hwAccelSelected")"));
}

// Both jobs wait in the seam until the other has come: neither holds the
// mutex while it works.
TEST(ExportRequests, TwoExportsRunTheirJobsTogether) {
  ExportFixture f(4'000'000);
  std::mutex mutex;
  std::condition_variable arrived;
  int in_job = 0;
  std::optional<observe::DispatcherHolderSnapshot> holder_while_both;
  bool both = false;
  export_seams().before_job = [&](uint64_t) {
    std::unique_lock lock(mutex);
    // The second thread to arrive takes the snapshot while the first still waits here, so both
    // requests are past their prepare step when the holder is read.
    if (++in_job == 2) {
      holder_while_both = observe::dispatcher_holder_snapshot();
      both = true;
      arrived.notify_all();
    }
    // Waiting gives up the test's lock, which lets the other thread in to count itself. For that
    // second thread both is already true, so it goes straight on.
    arrived.wait_for(lock, 120s, [&] { return both; });
  };
  const auto chapters = [&](uint64_t id) {
    // A path for each id, chapters2.txt and chapters3.txt, so the two jobs do not replace each
    // other's file.
    const std::string path = (f.root / fmt::format("chapters{}.txt", id)).string();
    return road::route_request(IpcRequest{id, ops::ExportChapters{RequestPath{path}}}, f.app);
  };
  auto first = std::async(std::launch::async, chapters, 2);
  auto second = std::async(std::launch::async, chapters, 3);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_TRUE(both) << "the jobs never overlapped";
  // The message is evaluated only when the check fails, that is when there is a holder to
  // dereference.
  EXPECT_FALSE(holder_while_both) << holder_while_both->label;
}

// exportProgress 0, the render's stages in their order, then 1; the file
// holds the kept second within one frame.
TEST(ExportVideoRequest, StagesRunBetweenZeroAndOne) {
  // Real media is needed here because the job decodes and encodes it.
  ExportFixture f(1'000'000, true);
  const fs::path out = f.root / "out.mp4";
  EXPECT_THAT(f.send(fmt::format(R"({{"id":2,"op":"exportVideo","source_id":1,)"
                                 R"("output_path":"{}"}})",
                                 out.string())),
              HasSubstr(R"("kind":"exportedVideo")"));
  std::vector<std::string> progress;
  for (const std::string& event : f.engine_events()) {
    if (event.find(R"("event":"exportProgress")") != std::string::npos) progress.push_back(event);
  }
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), R"({"event":"exportProgress","fraction":0.0})");
  EXPECT_EQ(progress.back(), R"({"event":"exportProgress","fraction":1.0})");
  std::vector<std::string> stages;
  // Leaves out the first and last events, which carry no stage. Writing i + 1 < size avoids a
  // subtraction on an unsigned size.
  for (size_t i = 1; i + 1 < progress.size(); ++i) {
    const size_t at = progress[i].find(R"("stage":")");
    ASSERT_NE(at, std::string::npos) << progress[i];
    // The searched text "stage":" is 9 characters long, so the value starts at at + 9. With at =
    // 40 and the stage encoding, it starts at 49, its closing quote is at 57, and the length is 57
    // - 49 = 8.
    const std::string stage = progress[i].substr(at + 9, progress[i].find('"', at + 9) - at - 9);
    // Only neighbouring repeats are merged, so a stage that came back later would show up as an
    // extra entry and fail the comparison.
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"audioPrerender", "encoding", "finalizing"}));
  const auto probe = [&](std::string_view entries) {
    return testing::run_command(fmt::format(
        "ffprobe -v error -show_entries {} -of csv=p=0 '{}'", entries, out.string()));
  };
  EXPECT_EQ(probe("stream=codec_name").out, "h264\naac\n");
  // The picture runs at 25 frames a second, so the allowed difference is 0.04 s.
  EXPECT_NEAR(std::stod(probe("format=duration").out), 1.0, 1.0 / 25);
}

TEST(ExportRequests, ALongProgrammeRaisesTheHangThreshold) {
  ::unsetenv(observe::kHeavyHangThresholdVariable);
  // The int64_t matters: 7200 * 1'000'000 is 7,200,000,000, more than a 32-bit int can hold.
  const struct {
    int64_t duration_micros;
    std::chrono::seconds threshold;
  } cases[] = {{int64_t{7200} * 1'000'000, 7200s}, {10'000'000, 180s}};
  for (const auto& c : cases) {
    ExportFixture f(c.duration_micros);
    std::optional<std::chrono::nanoseconds> threshold;
    export_seams().before_job = [&](uint64_t id) {
      // Read inside the seam, while the request is still in flight; at() throws if its record is
      // gone. The registry's lock lasts for this one statement.
      threshold = observe::inflight_registry().records().lock()->at(id).own_threshold;
    };
    // The stand-in media does not render: the job fails after the seam.
    EXPECT_THAT(f.send(fmt::format(R"({{"id":2,"op":"exportVideo","source_id":1,)"
                                   R"("output_path":"{}"}})",
                                   (f.root / "out.mp4").string())),
                HasSubstr(R"("status":"err")"));
    // An empty optional equals no duration, so this also fails when the seam was never reached.
    EXPECT_EQ(threshold, c.threshold);
  }
}

}  // namespace
}  // namespace vc::handlers
