/*
 * Sends blocking requests to scrub worker handles and checks the replies, the printed errors and
 * the counters in stats_copy. The requests share one plan and one time, so the tests vary the
 * file, the decode options and the handle's settings. Handles are local to a test, which keeps
 * decoder counts from carrying over, while the clips on disk are shared by the suite.
 */
#include "core/media/scrub_worker.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/media/media_testing.h"

namespace vc {
namespace {

using namespace std::chrono_literals;

class ScrubWorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
      testing::make_media(*dir_, name, testing::test_video_args("64x36", "25", 25));
    }
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::filesystem::path file(const char* name) { return *dir_ / name; }
  static inline testing::TempDir* dir_ = nullptr;
};

RenderPlan whole_second() {
  const Rational end = rational_whole(1);
  return RenderPlan{{PlayStep{{}, TimeRange{{}, end}}}, {}, end, end};
}

ScrubReply ask(ScrubWorkerHandle& handle, const std::filesystem::path& path,
               const VideoDecodeOptions& options = {}) {
  return run_scrub_request(handle, whole_second(), path, Rational{1, 2}, options);
}

TEST_F(ScrubWorkerTest, ASupersededRequestIsAnsweredWithoutDecoding) {
  ScrubWorkerHandle handle("test-scrub", 1);
  // The counter already stands at 2, so sequence 1 is outdated on arrival and sequence 2 is still
  // current.
  const auto counter = std::make_shared<std::atomic<uint64_t>>(2);
  VideoDecodeOptions a;
  a.scrub = ScrubControl{true, 1500, counter, 1};
  VideoDecodeOptions b;
  b.scrub = ScrubControl{true, 1500, counter, 2};
  const ScrubReply first = ask(handle, file("a.mp4"), a);
  ASSERT_FALSE(first);
  EXPECT_EQ(display_media_error(first.error()), "a newer scrub superseded this decode");
  EXPECT_EQ(handle.stats_copy().decoders_opened, 0u);
  const ScrubReply second = ask(handle, file("a.mp4"), b);
  ASSERT_TRUE(second && *second);
  // At 25 fps frame 12 starts at 0.48 s and frame 13 at 0.52 s, so 0.5 s falls on 12/25.
  EXPECT_EQ((*second)->source_time, (Rational{12, 25})) << "the frame shown at 0.5 s";
}

TEST_F(ScrubWorkerTest, KeepsItsCapacityOfWarmDecoders) {
  ScrubWorkerHandle storyline("test-storyline", 1);
  ASSERT_TRUE(ask(storyline, file("a.mp4")));
  ASSERT_TRUE(ask(storyline, file("b.mp4")));
  EXPECT_EQ(storyline.stats_copy().cached, std::vector{file("b.mp4")});

  ScrubWorkerHandle cards("test-cards", 2);
  // Four requests, three files and room for two decoders: a.mp4 is dropped when c.mp4 opens, and
  // the second c.mp4 opens nothing.
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "c.mp4"}) ASSERT_TRUE(ask(cards, file(name)));
  ScrubWorkerStats stats = cards.stats_copy();
  EXPECT_EQ(stats.cached, (std::vector{file("b.mp4"), file("c.mp4")}));
  EXPECT_EQ(stats.decoders_opened, 3u) << "the repeated file reuses its decoder";

  VideoDecodeOptions narrow;
  narrow.max_width = 32;
  VideoDecodeOptions nv12;
  nv12.nv12 = true;
  ASSERT_TRUE(ask(cards, file("c.mp4"), narrow));
  ASSERT_TRUE(ask(cards, file("c.mp4"), nv12));
  EXPECT_EQ(cards.stats_copy().decoders_opened, 5u) << "other options, other decoders";
  // The nv12 decoder was the last one used, so the sixth opening comes from the new write time and
  // not from eviction.
  std::filesystem::last_write_time(file("c.mp4"),
                                   std::filesystem::last_write_time(file("c.mp4")) + 1s);
  ASSERT_TRUE(ask(cards, file("c.mp4"), nv12));
  EXPECT_EQ(cards.stats_copy().decoders_opened, 6u) << "a touched file is opened again";
}

TEST_F(ScrubWorkerTest, ClosesItsDecodersWhenIdle) {
  ScrubWorkerHandle handle("test-idle", 1);
  handle.idle_close = 100ms;
  ASSERT_TRUE(ask(handle, file("a.mp4")));
  // Polls for about 2 s at most (100 rounds of 20 ms) and leaves as soon as the list is empty.
  for (int i = 0; i < 100 && !handle.stats_copy().cached.empty(); ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(handle.stats_copy().cached.empty());
  ASSERT_TRUE(ask(handle, file("a.mp4")));
  // Closing does not reset the count: one opening before the idle close, one after it.
  EXPECT_EQ(handle.stats_copy().decoders_opened, 2u);
}

TEST_F(ScrubWorkerTest, AnUnopenableFileIsReportedEveryTime) {
  ScrubWorkerHandle handle("test-missing", 1);
  for (int i = 0; i < 2; ++i) {
    ::testing::internal::CaptureStderr();
    const ScrubReply reply = ask(handle, file("missing.mp4"));
    // The capture ends before the assertions, because a failed ASSERT returns at once and would
    // leave stderr captured.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(reply);
    EXPECT_TRUE(printed.starts_with("[test-missing] cannot open " + file("missing.mp4").string() +
                                    ": index error: "))
        << printed;
  }
}

TEST_F(ScrubWorkerTest, AWorkerThatCannotStartAnswersInline) {
  ScrubWorkerHandle handle("test-refused", 1);
  handle.refuse_start = true;
  ::testing::internal::CaptureStderr();
  const ScrubReply first = ask(handle, file("a.mp4"));
  const ScrubReply second = ask(handle, file("a.mp4"));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first && *first);
  ASSERT_TRUE(second && *second);
  const size_t line = printed.find("[test-refused] cannot start the scrub worker: ");
  EXPECT_NE(line, std::string::npos) << printed;
  // "cannot start" begins 15 characters into the match, so a search from 20 characters in passes
  // over the first message and can find only a second one.
  EXPECT_EQ(printed.find("cannot start", line + 20), std::string::npos) << "printed once";
}

}  // namespace
}  // namespace vc
