// play and seek through the ipc road over the fake host, with an audio host
// of the test's own and the seams that hold a request between its steps.
#include "shell/handlers/playback/playback.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/ipc/reply.h"
#include "core/json/node.h"
#include "core/media/media_testing.h"
#include "core/playback/canvas_pump.h"
#include "core/playback/pump_worker.h"
#include "shell/app/pump_start.h"
#include "shell/app/shared_states.h"
#include "shell/road/ipc_road.h"
#include "shell/road/road_testing.h"

namespace vc::handlers {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Only stops a hang: a loaded machine may be many times slower than a quiet one.
constexpr auto kHangLimit = 120s;

// Holds the first thread that passes until released; the rest go by.
class Gate {
 public:
  // exchange returns the old value, so exactly one thread sees false and goes on to wait. That
  // also keeps set_value to a single call; a second one on the same promise would throw.
  void pass() {
    if (taken_.exchange(true)) return;
    reached_.set_value();
    released_.wait();
  }
  // Gives false when nobody came within the limit, so a test can fail there instead of hanging.
  bool wait_reached() { return reached_future_.wait_for(kHangLimit) == std::future_status::ready; }
  // To be called once for each gate, since a promise takes one value.
  void release() { release_.set_value(); }

 private:
  // The order of these members matters: each future is taken from the promise declared just above
  // it.
  std::atomic<bool> taken_ = false;
  std::promise<void> reached_;
  std::future<void> reached_future_ = reached_.get_future();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

// The prefix keeps a call the host rejected apart from an error reply, which is JSON text of its
// own. For another kind of answer std::get throws and the test fails.
std::string reply_text(host::InvokeAnswer answer) {
  auto& outcome = std::get<host::InvokeOutcome>(answer);
  return outcome ? *outcome : "rejected: " + outcome.error();
}

// The message is put in as it stands, without JSON escaping, so it must hold no quotes or
// backslashes.
std::string error_reply(uint64_t id, std::string_view code, std::string_view message) {
  return fmt::format(R"({{"id":{},"status":"err","error":{{"code":"{}","message":"{}"}}}})", id,
                     code, message);
}

// The complete reply text: comparing with it also rules out extra fields.
std::string ack(uint64_t id) {
  return fmt::format(R"({{"id":{},"status":"ok","payload":{{"kind":"ack"}}}})", id);
}

// 5 s at 25 frames a second is 125 frames, and -g 25 puts a key frame at least once a second, so a
// seek never has far to decode from.
constexpr std::string_view kTalkArgs =
    "-f lavfi -i testsrc=size=320x180:rate=25:duration=5 -f lavfi -i "
    "sine=frequency=440:sample_rate=48000:duration=5 -c:v libx264 -preset ultrafast -pix_fmt "
    "yuv420p -g 25 -c:a aac -shortest";

// Takes the pump worker's place: the app gets the sending end of the channel, while the receiving
// end stays here and nobody works on the jobs. A test can so look at what play handed over.
struct PlaybackFixture : road::RoadFixture {
  Channel<PumpJob> pump_channel = make_channel<PumpJob>(std::nullopt);
  // Shared with the null device, so that the test decides when each audio period runs and the
  // clock moves.
  std::shared_ptr<NullDevicePeriods> periods = std::make_shared<NullDevicePeriods>();

  PlaybackFixture() {
    app.manage(std::make_shared<PumpWorkerState>(PumpWorkerState{std::move(pump_channel.sender)}));
  }
  // The seams outlive the fixture and refer to a test's locals, so they are emptied here.
  ~PlaybackFixture() { playback_seams() = {}; }

  // play looks the host up when it runs, so this must come before the play it is meant for.
  void use_audio(std::unique_ptr<AudioHost> audio) {
    app.manage(std::make_shared<PlaybackAudioHost>(PlaybackAudioHost{std::move(audio)}));
  }
  // The null device, its periods run by the test.
  void use_null_device(NullDeviceSettings settings = {}) {
    // Replaces whatever periods the caller's settings held; the fixture's own must be in use for
    // run_one to drive the device.
    settings.periods = periods;
    use_audio(make_null_audio_host(std::move(settings)));
  }

  std::string send(std::string_view request_json) { return reply_text(request(request_json)); }

  // A project of a 5 s 320x180 picture with a tone, or of `name` made by `args`.
  void open_project(std::string name = "talk.mp4", std::string args = std::string(kTalkArgs)) {
    // Uses up the request ids 1 and 2, so the tests go on from 3. An ASSERT that fails in here
    // leaves only this helper, and the test itself runs on.
    const auto media = testing::make_media(root, name, std::move(args));
    ASSERT_EQ(send(fmt::format(R"({{"id":1,"op":"newProject","path":"{}"}})",
                               (root / "talk.vellumcast").string())),
              ack(1));
    ASSERT_THAT(send(fmt::format(R"({{"id":2,"op":"importMedia","path":"{}"}})", media.string())),
                HasSubstr(R"("kind":"imported")"));
  }

  // A request on a thread of its own, as the blocking pool would run it.
  std::future<std::string> send_async(IpcRequest request) {
    // The request is copied into the lambda, which is mutable so that the copy can be moved on.
    // The lambda also uses this fixture: a future declared after it is destroyed first, and its
    // destructor waits for the thread.
    return std::async(std::launch::async, [this, request]() mutable {
      // Read before the request is moved into the call below.
      const uint64_t id = request.id;
      return write_ipc_reply(id, road::run_ipc_request(std::move(request), app));
    });
  }

  std::vector<PumpPlay> play_jobs() {
    std::vector<PumpPlay> plays;
    while (true) {
      // With no time to wait, this takes just what is already queued. Each call empties the
      // channel, so a later one reports only jobs sent since; jobs that are not plays are dropped.
      Received<PumpJob> got = pump_channel.receiver.recv_for(0s);
      if (got.status != RecvStatus::Received) return plays;
      if (auto* play = std::get_if<PumpPlay>(&*got.value)) plays.push_back(std::move(*play));
    }
  }

  // The temporary guard holds the mutex until the flag has been copied out.
  bool session_pending() { return shell::dispatcher_mutex(app).lock()->session->play_pending; }

  std::vector<std::string> frame_ready_events() {
    std::vector<std::string> ready;
    for (const std::string& event : engine_events()) {
      if (event.find(R"("event":"frameReady")") != std::string::npos) ready.push_back(event);
    }
    return ready;
  }

  // The id must be one that no other test has opened, as channels belong to the process and not to
  // the fixture.
  std::string open_channel(std::string id) {
    EXPECT_TRUE(std::holds_alternative<host::InvokeOutcome>(
        invoke("open_frame_channel", fmt::format(R"({{"channel":{{"__vc_channel":"{}"}}}})", id))));
    return id;
  }
  uint64_t frames_sent() { return app.state<FrameFlowState>()->frames_sent.load(); }
};

constexpr std::string_view kClock = R"({"id":9,"op":"getPlaybackClock"})";

TEST(Play, ADeviceFailureAnswersTheDevicesTextAndLeavesNothingPlayingOrPending) {
  struct Case {
    std::string_view name;
    // A factory and not a host, because each case hands a fresh host over to its fixture.
    std::function<std::unique_ptr<AudioHost>()> host;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"no device", &make_deviceless_audio_host, "no default audio output device"},
      {"listing fails",
       [] {
         NullDeviceSettings settings;
         // The reply is expected to carry the text for a missing device; this error's own words do
         // not appear in it.
         settings.config_error = AudioOutputError{"the device went away"};
         return make_null_audio_host(std::move(settings));
       },
       "no default audio output device"},
      {"no float format",
       [] {
         NullDeviceSettings settings;
         // The range from 8000 to 192000 includes the wanted 48000, so the integer sample format
         // is what rules the device out.
         settings.configs = {{2, 8000, 192000, std::nullopt, OutputSampleFormat::Int16}};
         return make_null_audio_host(std::move(settings));
       },
       "audio device has no usable output format (wanted 48000Hz)"},
      {"build fails",
       [] {
         NullDeviceSettings settings;
         settings.build_error = AudioOutputError{"device busy"};
         return make_null_audio_host(std::move(settings));
       },
       "stream build failed: device busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so nothing pending or playing can carry over from the one
    // before.
    PlaybackFixture f;
    f.use_audio(c.host());
    f.open_project();
    EXPECT_EQ(f.send(R"({"id":3,"op":"play"})"), error_reply(3, "media_unavailable", c.message));
    // The prepare step had marked the play as pending; this shows that the failed start took the
    // mark away again.
    EXPECT_FALSE(f.session_pending());
    // Asked through the road as well, since a play could be cleared from the session and yet leave
    // a running clock.
    EXPECT_THAT(f.send(kClock), HasSubstr(R"("playing":false)"));
    EXPECT_TRUE(f.play_jobs().empty());
  }
}

TEST(Play, AProgrammeWithoutAudioAnswersTheRenderErrorItself) {
  PlaybackFixture f;
  f.use_null_device();
  // A picture with no sound track. The null device itself would work, so the failure has to come
  // from the source.
  f.open_project("silent.mp4",
                 "-f lavfi -i testsrc=size=320x180:rate=25:duration=5 -c:v libx264 -preset "
                 "ultrafast -pix_fmt yuv420p");
  const std::string reply = f.send(R"({"id":3,"op":"play"})");
  EXPECT_THAT(reply, HasSubstr(R"("code":"media_probe_failed")"));
  // The render error must arrive without the wrapping text of a start error, which is why
  // play_start_error maps the inner cause.
  EXPECT_THAT(reply, Not(HasSubstr("audio source error: ")));
  EXPECT_FALSE(f.session_pending());
}

TEST(Play, StartsTheAudioAnnouncesItAndHandsOneJobToThePump) {
  PlaybackFixture f;
  f.use_null_device();
  f.open_project();
  // Opening the project may send events of its own, so the play's single event is counted from
  // here.
  const size_t events_before = f.engine_events().size();
  EXPECT_EQ(f.send(R"({"id":3,"op":"play"})"), ack(3));
  const std::vector<std::string> events = f.engine_events();
  ASSERT_EQ(events.size(), events_before + 1);
  EXPECT_EQ(events.back(), R"({"event":"playbackProgress","position_num":0,"position_den":1})");
  std::vector<PumpPlay> jobs = f.play_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const PumpPlayJob& job = jobs[0].job;
  EXPECT_EQ(job.source_path.filename(), "talk.mp4");
  // The three times must follow the steps of the handler: requested, audio ready, handed to the
  // worker.
  EXPECT_LE(job.requested_at, *job.engine_ready_at);
  EXPECT_LE(*job.engine_ready_at, jobs[0].handed_off_at);
  // Compares pointers: job and clock must share one flag, not two that happen to have the same
  // value.
  EXPECT_EQ(job.stop_requested, job.clock.stop_requested);

  // The device drives the clock; a pause stops it where it is.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(f.periods->run_one());
  EXPECT_THAT(f.send(kClock), HasSubstr(R"("playing":true)"));
  // The play began at 0, so another numerator shows that the 20 periods moved the clock.
  EXPECT_THAT(f.send(kClock), Not(HasSubstr(R"("position_num":0,)")));
  EXPECT_EQ(f.send(R"({"id":4,"op":"pause"})"), ack(4));
  // This is the flag in the job that was handed over, so the pause reaches a pump that is already
  // at work.
  EXPECT_TRUE(job.stop_requested->load());
  EXPECT_FALSE(f.periods->run_one());  // no stream plays
  const std::string paused = f.send(kClock);
  EXPECT_THAT(paused, HasSubstr(R"("playing":false)"));
  // Two readings with the same text show that the clock stands still after the pause.
  EXPECT_EQ(f.send(kClock), paused);
}

TEST(Play, OfTwoRacingPlaysTheStaleOneAnswersAckAndSendsNoJob) {
  PlaybackFixture f;
  f.use_null_device();
  f.open_project();
  Gate gate;
  // Play 3 stops here with its audio started but not committed. Play 4 comes to the same seam,
  // finds the gate taken and goes by, so it commits first.
  playback_seams().before_play_commit = [&] { gate.pass(); };
  auto first = f.send_async(IpcRequest{3, ops::Play{}});
  ASSERT_TRUE(gate.wait_reached());
  EXPECT_EQ(f.send(R"({"id":4,"op":"play"})"), ack(4));
  // This also empties the channel, so the check after the release speaks of the stale play alone.
  ASSERT_EQ(f.play_jobs().size(), 1u);  // the newer play's
  gate.release();
  ASSERT_EQ(first.wait_for(kHangLimit), std::future_status::ready);
  EXPECT_EQ(first.get(), ack(3));
  EXPECT_TRUE(f.play_jobs().empty());
  // The late commit of play 3 must not have stopped the newer play.
  EXPECT_THAT(f.send(kClock), HasSubstr(R"("playing":true)"));
}

TEST(Play, AFinishedPlayWritesItsMetricsAsTextAndAsJson) {
  PlaybackFixture f;
  f.use_null_device();
  f.open_project();
  // 9/2 is 4.5 s into a file of 5 s, which leaves about half a second to play to the end.
  ASSERT_EQ(f.send(R"({"id":3,"op":"seek","position_num":9,"position_den":2})"), ack(3));
  ASSERT_EQ(f.send(R"({"id":4,"op":"play"})"), ack(4));
  std::vector<PumpPlay> jobs = f.play_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  PumpPlayJob& job = jobs[0].job;
  // The pump runs on a thread of its own, because this one has to drive the device periods that
  // move the clock it follows.
  auto pump = std::async(std::launch::async,
                         [&] { return run_canvas_pump(job, jobs[0].handed_off_at, {}); });
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  // Ends when the programme has played out, when the limit is reached, or when no stream is left
  // to run a period.
  while (!playback_has_ended(job.clock) && std::chrono::steady_clock::now() < deadline) {
    if (!f.periods->run_one()) break;
  }
  ASSERT_EQ(pump.wait_for(kHangLimit), std::future_status::ready);
  const std::optional<PlaybackReport> report = pump.get();
  ASSERT_TRUE(report);

  ::testing::internal::CaptureStderr();
  job.on_finished(report);
  job.on_finished(std::nullopt);  // nothing more
  const std::string logged = ::testing::internal::GetCapturedStderr();
  const auto lines = [&] {
    std::vector<std::string> out;
    // Takes only text that ends in a line break, so "a\nb\n" gives a and b, and an unfinished last
    // line would be left out.
    for (size_t at = 0, end; (end = logged.find('\n', at)) != std::string::npos; at = end + 1)
      out.push_back(logged.substr(at, end - at));
    return out;
  }();
  // Two lines in all, both from the call with a report, so the call without one printed nothing.
  ASSERT_EQ(lines.size(), 2u) << logged;
  EXPECT_THAT(lines[0], ::testing::StartsWith("[canvas_play] session: "));
  constexpr std::string_view kJson = "[canvas_play] session json: ";
  ASSERT_THAT(lines[1], ::testing::StartsWith(std::string(kJson)));
  // The rest of the line after the prefix must parse as JSON by itself, which also means that the
  // JSON holds no line break.
  EXPECT_TRUE(parse_value(lines[1].substr(kJson.size())));
}

// The frame message's header and pixel count, as vc-shell prints them.
std::string summary(const std::optional<std::vector<uint8_t>>& message) {
  return message ? frame_message_summary(*message) : "closed";
}

TEST(FrameChannel, OpeningWithAProjectSendsTheStandbyFrameThenAnnouncesIt) {
  PlaybackFixture f;
  f.open_project();
  const std::string channel = f.open_channel("a0000000000000000000000000000001");
  // The sizes follow from the picture: 320 pixels of 4 bytes make a stride of 1280, and 180 such
  // rows make 230400 bytes.
  EXPECT_EQ(summary(f.host->receive(channel)),
            R"({"header":{"seq":0,"width":320,"height":180,"stride":1280,"format":"rgba8",)"
            R"("color_space":"bt709","range":"full","output_pts_num":0,"output_pts_den":1,)"
            R"("is_opaque":true},"pixel_bytes":230400})");
  // One frame for the opening, sent without any play or seek.
  EXPECT_EQ(f.frames_sent(), 1u);
  EXPECT_EQ(f.frame_ready_events(),
            std::vector<std::string>{
                R"({"event":"frameReady","seq":0,"width":320,"height":180,"format":"rgba8",)"
                R"("color_space":"bt709","range":"full","output_pts_num":0,"output_pts_den":1})"});
}

// Channels are the process's: each test opens one of its own.
struct SeekFixture : PlaybackFixture {
  std::string channel;
  // Opens the project first, so that opening the channel sends the standby frame. That frame is
  // taken off here, and the next receive gives the first frame of a seek; it still counts in
  // frames_sent.
  explicit SeekFixture(std::string id) {
    open_project();
    channel = open_channel(std::move(id));
    (void)host->receive(channel);  // the standby frame
  }
};

TEST(Seek, ANewerSeekSupersedesTheRenderOfAnOlderOne) {
  SeekFixture f("b0000000000000000000000000000001");
  Gate gate;
  playback_seams().before_seek_render = [&](std::optional<uint64_t> seq) {
    // Only seek 5 is held, after its prepare step and before its render; seek 6 passes the seam
    // freely.
    if (seq == 5) gate.pass();
  };
  auto five = f.send_async(IpcRequest{3, ops::Seek{1, 1, 5}});
  ASSERT_TRUE(gate.wait_reached());
  // By the time this is answered the counter stands at 6, so seek 5 finds itself outdated once it
  // is released.
  EXPECT_EQ(f.send(R"({"id":4,"op":"seek","position_num":2,"position_den":1,"seek_seq":6})"),
            ack(4));
  EXPECT_THAT(summary(f.host->receive(f.channel)), HasSubstr(R"("seek_seq":6})"));
  gate.release();
  ASSERT_EQ(five.wait_for(kHangLimit), std::future_status::ready);
  // Being superseded is no failure: the older seek gets its ack, just no frame.
  EXPECT_EQ(five.get(), ack(3));
  EXPECT_EQ(f.frames_sent(), 2u);  // the standby frame and 6's
  const std::vector<std::string> ready = f.frame_ready_events();
  ASSERT_EQ(ready.size(), 2u);
  // Entry 0 is the standby frame's event, so the seek's own is entry 1.
  EXPECT_THAT(ready[1], HasSubstr(R"("seq":1,"seek_seq":6,)"));
}

TEST(Seek, ASeekWithoutASequenceRendersToTheEndAfterNewerSeeks) {
  SeekFixture f("b0000000000000000000000000000002");
  Gate gate;
  playback_seams().before_seek_render = [&](std::optional<uint64_t> seq) {
    // Holds the seek that came without a sequence and lets the numbered one by.
    if (!seq) gate.pass();
  };
  auto unsequenced = f.send_async(IpcRequest{3, ops::Seek{1, 1, std::nullopt}});
  ASSERT_TRUE(gate.wait_reached());
  EXPECT_EQ(f.send(R"({"id":4,"op":"seek","position_num":2,"position_den":1,"seek_seq":7})"),
            ack(4));
  EXPECT_THAT(summary(f.host->receive(f.channel)), HasSubstr(R"("seek_seq":7})"));
  gate.release();
  ASSERT_EQ(unsequenced.wait_for(kHangLimit), std::future_status::ready);
  EXPECT_EQ(unsequenced.get(), ack(3));
  // The frame for 1/1 arrives after that of the newer seek to 2/1, because a seek without a
  // sequence has no number by which it could be outdated.
  EXPECT_THAT(summary(f.host->receive(f.channel)),
              HasSubstr(R"("output_pts_num":1,"output_pts_den":1,"is_opaque":true})"));
  // The standby frame, the one of seek 7 and the one of the seek without a sequence.
  EXPECT_EQ(f.frames_sent(), 3u);
}

TEST(Seek, NothingToShowAnswersAckWithoutAFrame) {
  SeekFixture f("b0000000000000000000000000000003");
  EXPECT_EQ(f.send(R"({"id":3,"op":"seek","position_num":1,"position_den":1,"seek_seq":9})"),
            ack(3));
  // Older than the newest seek seen: the playhead moves, no frame is made.
  EXPECT_EQ(f.send(R"({"id":4,"op":"seek","position_num":2,"position_den":1,"seek_seq":8})"),
            ack(4));
  // The standby frame and that of seek 9; seek 8 adds none, since the counter stays at 9.
  EXPECT_EQ(f.frames_sent(), 2u);
  EXPECT_EQ(f.frame_ready_events().size(), 2u);
  // A zero denominator is a real error, unlike a seek with nothing to show, and is answered with a
  // code and text.
  EXPECT_EQ(f.send(R"({"id":5,"op":"seek","position_num":1,"position_den":0})"),
            error_reply(5, "arithmetic", "denominator must be positive, got 0"));
}

// The worker starts once the project is open and the channel opened, so that
// the edit's nudge is the only one it hears.
TEST(PumpWorker, AnEditPrimesTheStandbyFrameOnTheChannel) {
  // The plain fixture, because PlaybackFixture registers a PumpWorkerState whose channel no worker
  // reads; this test registers a running one.
  road::RoadFixture f;
  const auto media = testing::make_media(f.root, "talk.mp4", std::string(kTalkArgs));
  ASSERT_EQ(reply_text(f.request(fmt::format(R"({{"id":1,"op":"newProject","path":"{}"}})",
                                             (f.root / "talk.vellumcast").string()))),
            ack(1));
  ASSERT_THAT(reply_text(f.request(
                  fmt::format(R"({{"id":2,"op":"importMedia","path":"{}"}})", media.string()))),
              HasSubstr(R"("kind":"imported")"));
  const std::string channel = "c0000000000000000000000000000001";
  ASSERT_TRUE(std::holds_alternative<host::InvokeOutcome>(f.invoke(
      "open_frame_channel", fmt::format(R"({{"channel":{{"__vc_channel":"{}"}}}})", channel))));
  (void)f.host->receive(channel);  // the opening's own frame
  f.app.manage(std::make_shared<PumpWorkerState>(shell::start_pump_worker(f.app)));

  ::testing::internal::CaptureStderr();
  ASSERT_EQ(reply_text(f.request(R"({"id":3,"op":"setCrossfadeDuration","millis":200})")), ack(3));
  // The frame is received while stderr is still captured, so the worker's own thread has got as
  // far as sending it before the text is read.
  const std::string primed = summary(f.host->receive(channel));
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(primed, HasSubstr(R"("width":320,"height":180,)"));
  // Nothing has moved the playhead in this project, so the frame is primed for its start.
  EXPECT_THAT(logged, HasSubstr("[canvas_play] standby primed at 0.000 s"));
}

}  // namespace
}  // namespace vc::handlers
