/*
 * Tests the pump in three layers. The pure functions for rate choice, dead band and pacing run on
 * tables and a fake clock. The worker steps run on the test's own thread through WorkerProbe, so
 * that each test decides when time passes and when priming happens. The last tests use a real
 * worker thread and a five-second play against the null audio host in real time. Many checks read
 * the pump's lines on stderr, so a change to their wording breaks tests.
 */
#include "core/playback/canvas_pump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/media/media_testing.h"
#include "core/playback/counting_sink.h"
#include "core/playback/playback_engine.h"
#include "core/playback/playback_testing.h"

namespace vc {
namespace {

using std::chrono::milliseconds;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Sets a variable for the scope, restoring what was there.
class PumpEnv {
 public:
  // Keeps the name as a bare pointer, so it must outlive the object; the callers pass constants. A
  // null value removes the variable for the scope, which gives a test the default whatever the
  // shell had set.
  PumpEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is removed again rather than left empty, since the two can
  // read differently.
  ~PumpEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A clock that moves only when slept on or moved by the test.
struct PumpTestClock {
  // Starting an hour past the epoch leaves room for a test to step the time back.
  MonoInstant time = MonoInstant{} + std::chrono::hours(1);
  MonoDuration oversleep{};
  // Both functions capture this object, so it must stay where it was made: a copy would go on
  // reading and moving the time of the first. The oversleep is added to each sleep to imitate a
  // scheduler that wakes the thread late.
  WaitClock clock{[this] { return time; }, [this](MonoDuration d) { time += d + oversleep; }};
};

TEST(ChoosePumpFps, OverrideElseTheSourceUpToSixtyElseThirty) {
  struct Case {
    std::optional<double> override_fps;
    bool known;
    double source;
    double expected;
  };
  // The cases cover each branch: an override beats the source and is clamped at both ends, a known
  // source rate is capped at 60, and an unknown, NaN or negative rate gives 30.
  const Case cases[] = {
      {24, true, 50, 24},
      {std::nullopt, true, 120, 60},
      {std::nullopt, true, 23.976, 23.976},
      {std::nullopt, false, 0, 30},
      {std::nullopt, true, NAN, 30},
      {std::nullopt, true, -25, 30},
      {1000, true, 25, 240},
      {0.01, true, 25, 1},
      {INFINITY, false, 0, 240},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(choose_pump_fps(c.override_fps, c.known, c.source), c.expected)
        << c.override_fps.value_or(-1) << " " << c.source;
  }
}

TEST(PumpFpsOverride, TakesOnlyAWholeNumberAboveZero) {
  EXPECT_EQ(pump_fps_from_value("24"), 24.0);
  EXPECT_EQ(pump_fps_from_value("29.97"), 29.97);
  // "nan" does parse as a number and is refused by the test for being above 0; " 24" and "24 fps"
  // fail because the whole text has to be the number.
  for (const char* ignored : {"0", "-5", "abc", " 24", "24 fps", "", "nan"}) {
    EXPECT_EQ(pump_fps_from_value(ignored), std::nullopt) << '"' << ignored << '"';
  }
  EXPECT_EQ(pump_fps_from_value(std::nullopt), std::nullopt);
  const PumpEnv env(kCanvasPumpFpsVariable, "48");
  EXPECT_EQ(read_canvas_pump_fps(), 48.0);
}

TEST(NextPresentTime, TheDeadBandAroundTheLastFrame) {
  constexpr double d = 0.040;
  struct Case {
    bool has_floor;
    double floor;
    double clock;
    double expected;
  };
  // The last frame is at 1.000 and a frame lasts 0.040. The clock at 1.035 is 0.125 frames before
  // the next frame, so 1.000 + 1.5 × 0.040 = 1.060 is chosen. At 0.95 it trails that frame by 2.25
  // and holds; at 0.80 it trails by 6, past the limit of 4, and the clock wins.
  const Case cases[] = {
      {false, 0, 1.035, 1.060},  // near: the middle of the next source frame
      {false, 0, 0.95, 1.000},   // behind: hold the last frame
      {true, 1.02, 0.95, 1.02},  // ... never going back past the previous target
      {true, 0.98, 0.95, 1.000}, {false, 0, 1.25, 1.25},  // far ahead: resynchronise
      {false, 0, 0.80, 0.80},                             // far behind
  };
  for (const Case& c : cases) {
    // A tolerance is needed since 1.5 × 0.040 is not exact in binary.
    EXPECT_NEAR(next_present_time(true, 1.000, c.has_floor, c.floor, c.clock, d), c.expected, 1e-12)
        << c.clock;
  }
  // A NaN clock comes back as it is instead of being turned into a hold.
  EXPECT_TRUE(std::isnan(next_present_time(true, 1.0, false, 0, NAN, d)));
  EXPECT_EQ(next_present_time(false, 1.0, false, 0, 1.5, d), 1.5) << "no frame yet";
  EXPECT_EQ(next_present_time(true, 1.0, false, 0, 1.5, 0), 1.5) << "no frame duration";
}

TEST(RationalToSeconds, ADenominatorBelowTwoCountsAsOne) {
  EXPECT_EQ(rational_to_seconds(3, 2), 1.5);
  EXPECT_EQ(rational_to_seconds(3, 1), 3.0);
  EXPECT_EQ(rational_to_seconds(3, 0), 3.0);
  EXPECT_EQ(rational_to_seconds(3, -4), 3.0);
}

TEST(WaitNextTick, LateOnlyBeyondAQuarterIntervalAndReanchoredAfterAStall) {
  PumpTestClock fake;
  const MonoDuration interval = milliseconds(40);
  // The first tick is due at the present fake time; moving the clock back next makes it lie 20 ms
  // ahead.
  FramePacer pacer{MonoDuration::zero(), interval, fake.time};

  // Exactly a quarter late is on time; a nanosecond more is late.
  fake.time -= milliseconds(20);
  // The wait sleeps the 20 ms that are left and 10 more, waking exactly a quarter of the interval
  // late.
  fake.oversleep = milliseconds(10);
  PacerTick tick = wait_next_tick(pacer, fake.clock);
  EXPECT_EQ(tick.lateness, milliseconds(10));
  EXPECT_FALSE(tick.late);
  EXPECT_FALSE(tick.reanchored);
  // The next tick is still due 40 ms after the first one, not 40 ms after the late wake-up, so the
  // delay does not add up.
  fake.oversleep = milliseconds(10) + std::chrono::nanoseconds(1);
  tick = wait_next_tick(pacer, fake.clock);
  EXPECT_TRUE(tick.late);

  // A one-second stall: one late tick, then the next an interval later.
  fake.oversleep = {};
  fake.time += std::chrono::seconds(1);
  // The stall has already happened when the wait begins, so the wait returns without sleeping and
  // the new schedule counts from this instant.
  const MonoInstant stalled = fake.time;
  tick = wait_next_tick(pacer, fake.clock);
  EXPECT_TRUE(tick.late);
  EXPECT_TRUE(tick.reanchored);
  tick = wait_next_tick(pacer, fake.clock);
  // Had the schedule not been moved, about 24 overdue ticks would have returned at once, without
  // the clock moving.
  EXPECT_EQ(fake.time, stalled + interval) << "no burst of missed ticks";
  EXPECT_EQ(tick.scheduled, stalled + interval);
  EXPECT_FALSE(tick.late);
  EXPECT_FALSE(tick.reanchored);
}

// A 25 fps picture with a tone, made once for the suite.
class CanvasPump : public ::testing::Test {
 protected:
  // Encoding is slow, so the clip is made once and shared; the tests only read it. Its yuv420p
  // format and even size let the pump choose NV12, which the log checks below rely on. It lasts 6
  // s, as long as the plan used by most tests.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    video_ = new std::filesystem::path(testing::make_media(
        *dir_, "play.mp4",
        "-f lavfi -i testsrc=size=64x36:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
        "-t 6 -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -shortest"));
  }
  static void TearDownTestSuite() {
    delete video_;
    delete dir_;
  }

  // Builds a plan of one segment from 0 to the given end. The length is cut to whole milliseconds
  // before it becomes a fraction.
  static RenderPlan whole(double seconds) {
    const Rational end = rational_reduce(static_cast<int64_t>(seconds * 1000), 1000);
    RenderPlan plan = testing::plan_of({{{0, 1}, end}});
    plan.output_duration = end;
    plan.source_duration = end;
    return plan;
  }

  // Position 1 s and sequence number 7 are what the tests look for in the log and in the frame's
  // header.
  static StandbyPlan standby(const RenderPlan& plan) {
    return StandbyPlan{std::nullopt, *video_, plan, Rational{1, 1}, 7};
  }

  // A job whose audio has already ended.
  static PumpPlayJob ended_job(const RenderPlan& plan, std::filesystem::path source,
                               std::vector<std::optional<PlaybackReport>>& reports) {
    PumpPlayJob job;
    job.source_path = std::move(source);
    job.plan = plan;
    // With the producer ended on a fresh clock, the pump leaves its loop at the first tick. A test
    // can so watch how a play starts and finishes without any frame being rendered.
    job.clock.producer_ended->store(true);
    job.stop_requested = job.clock.stop_requested;
    job.sink = counting_pump_sink().sink;
    job.requested_at = MonoClock::now();
    // Holds the vector by reference, so it must outlive the job.
    job.on_finished = [&reports](std::optional<PlaybackReport> report) {
      reports.push_back(std::move(report));
    };
    return job;
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline std::filesystem::path* video_ = nullptr;
};

// Holds a worker without a thread: a test calls the nudge, prime and play steps itself and
// collects what they deliver. The worker's callbacks and clock point into this object, so it must
// not be copied or moved.
struct WorkerProbe {
  PumpTestClock fake;
  int steps = 0;
  std::vector<FrameMessage> delivered;
  std::function<std::optional<StandbyPlan>()> plan;
  PumpWorker worker;

  explicit WorkerProbe(std::function<std::optional<StandbyPlan>()> make_plan)
      : plan(std::move(make_plan)) {
    worker.standby_step = [this] {
      ++steps;
      return plan();
    };
    worker.deliver_frame = [this](FrameMessage message) {
      delivered.push_back(std::move(message));
    };
    worker.generation = std::make_shared<std::atomic<uint64_t>>(0);
    worker.clock = &fake.clock;
  }

  // Compares the deadline with the fake clock and triggers nothing; the test has to call
  // pump_worker_prime itself.
  bool due() const { return worker.deadline && fake.time >= *worker.deadline; }
};

TEST_F(CanvasPump, ABurstOfNudgesPrimesOneFrameAfterTheLast) {
  const PumpEnv env(kStandbyPumpVariable, nullptr);
  const RenderPlan plan = whole(6);
  WorkerProbe probe([&] { return standby(plan); });
  // The nudges fall at 0, 10, up to 90 ms, each one moving the deadline. It ends at 90 + 150 = 240
  // ms, while the clock stands at 100 ms.
  for (int nudge = 0; nudge < 10; ++nudge) {
    pump_worker_nudge(probe.worker);
    probe.fake.time += milliseconds(10);
    EXPECT_FALSE(probe.due());
  }
  const MonoInstant last = probe.fake.time - milliseconds(10);
  EXPECT_EQ(*probe.worker.deadline, last + kStandbyDelay);
  // One millisecond before the deadline is still too early, and the deadline itself is due.
  probe.fake.time = last + kStandbyDelay - milliseconds(1);
  EXPECT_FALSE(probe.due());
  probe.fake.time += milliseconds(1);
  ASSERT_TRUE(probe.due());

  CaptureStderr();
  pump_worker_prime(probe.worker);
  EXPECT_EQ(GetCapturedStderr().find("[canvas_play] standby primed at 1.000 s in "), 0u);
  ASSERT_EQ(probe.delivered.size(), 1u);
  const std::string summary = frame_message_summary(probe.delivered[0].view());
  EXPECT_NE(summary.find("\"seq\":7"), std::string::npos) << summary;
  EXPECT_FALSE(probe.worker.deadline) << "one frame per burst";
  EXPECT_TRUE(probe.worker.frames.open) << "the decoder is kept for the next play";
}

TEST_F(CanvasPump, AFrameMadeWhileTheGenerationMovedIsDropped) {
  const RenderPlan plan = whole(6);
  // Filled in after the probe exists, because the probe makes the counter. The lambda captures it
  // by reference and first runs during the prime, when it is set.
  std::shared_ptr<std::atomic<uint64_t>> generation;
  WorkerProbe probe([&] {
    generation->fetch_add(1);  // an operation lands while the frame renders
    return standby(plan);
  });
  generation = probe.worker.generation;
  pump_worker_nudge(probe.worker);
  CaptureStderr();
  pump_worker_prime(probe.worker);
  (void)GetCapturedStderr();
  // The single step shows that the plan was asked for, so the missing delivery comes from the
  // moved generation and not from a skipped prime.
  EXPECT_EQ(probe.steps, 1);
  EXPECT_TRUE(probe.delivered.empty());
  EXPECT_FALSE(probe.worker.deadline);
}

TEST_F(CanvasPump, TheStandbySwitchIsReadAtEachNudge) {
  WorkerProbe probe([] { return std::nullopt; });
  {
    // The spaces and capitals show that the switch is trimmed and compared without regard to case.
    const PumpEnv env(kStandbyPumpVariable, " OFF ");
    pump_worker_nudge(probe.worker);
    EXPECT_FALSE(probe.worker.deadline) << "off never primes";
  }
  const PumpEnv env(kStandbyPumpVariable, "no");
  pump_worker_nudge(probe.worker);
  EXPECT_TRUE(probe.worker.deadline) << "\"no\" is not off";
  pump_worker_prime(probe.worker);
  // The step returned no plan, so there is neither a frame nor a decoder to keep.
  EXPECT_TRUE(probe.delivered.empty()) << "no session, no frame";
  EXPECT_FALSE(probe.worker.frames.open);
}

TEST_F(CanvasPump, APlayTakesTheStandbyDecoderOnlyForItsProgramme) {
  const RenderPlan plan = whole(6);
  WorkerProbe probe([&] { return standby(plan); });
  std::vector<std::optional<PlaybackReport>> reports;
  struct Case {
    RenderPlan plan;
    const char* start;
  };
  // Both plays use the same file. The second asks for a 5 s plan while the standby decoder was
  // opened for the 6 s one, so the plan alone makes it start cold.
  const Case cases[] = {{plan, "primed\n"}, {whole(5), "cold\n"}};
  for (const Case& c : cases) {
    pump_worker_nudge(probe.worker);
    // Priming clears the deadline, so it is saved here and put back before the play to stand for a
    // nudge that is still waiting.
    const MonoInstant deadline = *probe.worker.deadline;
    CaptureStderr();
    pump_worker_prime(probe.worker);
    probe.worker.deadline = deadline;  // a pending deadline survives the play
    pump_worker_play(probe.worker, PumpPlay{ended_job(c.plan, *video_, reports), MonoClock::now()});
    const std::string log = GetCapturedStderr();
    // Nv12 in this line comes from the default switch, a job without an overlay plan and the
    // clip's format; 25 fps is the clip's own rate.
    EXPECT_NE(log.find("[canvas_play] pump started: " + video_->string() +
                       " 64x36 yuv420p → Nv12 frames @ 25.000 fps source, pump 25.000 fps, dead "
                       "band, " +
                       c.start),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[canvas_play] pump ended: 0 frames presented\n"), std::string::npos);
    EXPECT_FALSE(probe.worker.frames.open) << "a play always consumes the standby decoder";
    EXPECT_EQ(probe.worker.deadline, deadline);
  }
  ASSERT_EQ(reports.size(), 2u);
  ASSERT_TRUE(reports[1]);
  // An ended play still reports, with a count of 0, unlike one whose source cannot be opened.
  EXPECT_EQ(reports[1]->frames_presented, 0u);
}

// With an overlay plan the standby frame waits for the face detection, once:
// only while the cache has no placement yet.
TEST_F(CanvasPump, AnOverlayStandbyFrameSettlesTheCaptionSlotFirst) {
  const RenderPlan plan = whole(6);
  struct Case {
    bool face_cache;
    std::optional<CaptionPlacement> cached;
    bool detects;
  };
  // In turn: no face cache, a slot already placed, and a cache without a placement. Only the last
  // one needs the detection and makes a frame.
  const Case cases[] = {{false, std::nullopt, false},
                        {true, CaptionPlacement::Top, false},
                        {true, std::nullopt, true}};
  for (const Case& c : cases) {
    int detections = 0;
    StandbyPlan standby_plan = standby(plan);
    // An empty overlay plan is enough to take the overlay way, and without a caption style the
    // default one is used.
    standby_plan.overlay_plan.emplace();
    if (c.face_cache) {
      standby_plan.overlay_plan->face_cache =
          FaceCache{.placement = [&](const RenderPlan&, const CaptionStyle&) { return c.cached; },
                    .detect =
                        [&](const RenderPlan&, const CaptionStyle&) {
                          ++detections;
                          return CaptionPlacement::Middle;
                        }};
    }
    CaptureStderr();
    auto [state, frame] = prime_standby_frame(
        PlaybackFrameState{}, [&] { return std::optional<StandbyPlan>(standby_plan); });
    const std::string log = GetCapturedStderr();
    EXPECT_EQ(detections, c.detects ? 1 : 0);
    EXPECT_EQ(frame.has_value(), c.detects);
    EXPECT_FALSE(state.open) << "the state is left as it was";
    if (c.detects) {
      EXPECT_EQ(log.find("[canvas_play] caption slot Middle settled in "), 0u) << log;
      // An overlay frame is composited in RGBA, even though this clip would allow NV12.
      EXPECT_NE(frame_message_summary(frame->view()).find("\"format\":\"rgba8\""),
                std::string::npos);
    }
  }
}

TEST_F(CanvasPump, AnUnopenableSourceAbortsWithoutAReport) {
  WorkerProbe probe([] { return std::nullopt; });
  std::vector<std::optional<PlaybackReport>> reports;
  const std::filesystem::path missing = dir_->path() / "missing.mp4";
  CaptureStderr();
  pump_worker_play(probe.worker, PumpPlay{ended_job(whole(6), missing, reports), MonoClock::now()});
  EXPECT_EQ(GetCapturedStderr(),
            "[canvas_play] pump aborted: cannot open decoder for " + missing.string() + "\n");
  // The finish callback runs even when the play never started, with an empty report, so whoever
  // waits for the end of the play is still told.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0]);
}

TEST_F(CanvasPump, ASpawnedWorkerPrimesAfterANudge) {
  const PumpEnv env(kStandbyPumpVariable, nullptr);
  const RenderPlan plan = whole(6);
  // The delivery callback holds a share of the channel, so the worker can still send into it
  // whatever the test's own pointer does.
  auto delivered =
      std::make_shared<Channel<FrameMessage>>(make_channel<FrameMessage>(std::nullopt));
  PumpWorkerState pump = spawn_pump_worker(
      [&] { return std::optional<StandbyPlan>(standby(plan)); },
      [delivered](FrameMessage message) { (void)delivered->sender.send(std::move(message)); });
  CaptureStderr();
  nudge_pump(pump);
  // The frame is expected soon after the 150 ms standby delay; 60 s is a limit for slow machines,
  // and a frame that arrives ends the wait early.
  const Received<FrameMessage> got = delivered->receiver.recv_for(std::chrono::seconds(60));
  (void)GetCapturedStderr();
  EXPECT_EQ(got.status, RecvStatus::Received);
  pump.jobs.close();  // the worker ends once its senders are gone
}

// The frame at the clock is less than a frame behind it when it is chosen,
// and the dead band holds a frame while the clock is less than two frames
// past it. The clock is read again once the frame is handed over, so a loaded
// machine adds its delays: the bounds leave a frame for them, and still catch
// a pump that drifts from the audio.
TEST_F(CanvasPump, PlaysFiveSecondsAgainstTheAudioClock) {
  const PumpEnv fps(kCanvasPumpFpsVariable, nullptr);
  const RenderPlan plan = whole(6);
  struct Case {
    const char* deadband;
    const char* start;
    double offset_bound_ms;
  };
  // A source frame lasts 40 ms. Following the clock allows one frame of offset and the dead band
  // two; one more frame for delays gives the bounds of 80 and 120 ms.
  for (const Case& c : {Case{"off", "frame at clock", 80}, Case{nullptr, "dead band", 120}}) {
    const PumpEnv deadband(kFrameDeadbandVariable, c.deadband);
    // With default settings the null host runs its periods on a thread in real time, so each round
    // takes about as long as the audio does.
    auto host = make_null_audio_host({});
    const MonoInstant requested = MonoClock::now();
    // Starting at 1 s in a 6 s plan leaves the five seconds to be played.
    auto handle =
        start_audio_stream(*host, plan, *video_, {std::nullopt, std::nullopt, 1}, Rational{1, 1});
    ASSERT_TRUE(handle) << playback_start_error_text(handle.error());
    CountingSink counting = counting_pump_sink();
    PumpPlayJob job;
    job.pump_fps_override = read_canvas_pump_fps();
    job.source_path = *video_;
    job.plan = plan;
    job.clock = handle->clock();
    // The job shares the clock's stop flag, so a stop raised on either side ends the pump.
    job.stop_requested = job.clock.stop_requested;
    // Only the sink is moved out; the counter stays reachable through `counting` and is read after
    // the play.
    job.sink = std::move(counting.sink);
    job.requested_at = requested;
    job.engine_ready_at = MonoClock::now();
    CaptureStderr();
    const std::optional<PlaybackReport> report =
        run_canvas_pump(job, MonoClock::now(), PlaybackFrameState{});
    const std::string log = GetCapturedStderr();
    ASSERT_TRUE(report) << log;
    EXPECT_NE(log.find(std::string("fps source, pump 25.000 fps, ") + c.start + ", cold\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[canvas_play] pump ended: " + std::to_string(report->frames_presented) +
                       " frames presented\n"),
              std::string::npos);
    // 1000 / 25 = 40 ms. The text appears in the one-second log lines, so finding it also shows
    // that at least one was printed.
    EXPECT_NE(log.find(" late slots (budget 40.0 ms) | "), std::string::npos) << log;
    EXPECT_EQ(counting.frames_sent->load(), report->frames_presented);
    // 5 s at 25 fps; a loaded machine may drop some.
    EXPECT_GT(report->frames_presented, 60u) << log;
    // 5 s × 25 = 125 frames are expected; the limit leaves 5 spare and catches a pump that runs
    // faster than its rate.
    EXPECT_LE(report->frames_presented, 130u) << log;
    EXPECT_LT(report->av_offset_abs_ms.p99, c.offset_bound_ms) << log;
  }
}

}  // namespace
}  // namespace vc
