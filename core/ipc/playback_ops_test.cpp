/*
 * Checks the preview and playback steps, from plain values up to whole plays. The first tests hand
 * a frame choice, a render plan or a timeline built in memory to the builders and compare the
 * results; the next reopen a stored project and read its session's overlay plan. The play tests
 * walk prepare_play_programme, start_audio_stream and commit_play over a null audio device, with a
 * pause, a close or a second prepare in between. The generation taken at prepare ties those steps
 * together, and a clock copied from a handle shows whether that play was told to stop.
 */
#include "core/ipc/playback_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/reply.h"
#include "core/ipc/session.h"
#include "core/media/media_testing.h"
#include "core/project/connected_assets.h"
#include "core/project/project_testing.h"
#include "core/project/session_load_testing.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dispatcher_testing::envelope;
using project_testing::kHashA;
using project_testing::kHashB;
using project_testing::write_file;

// A box needs a preset: the first row has a position of 0.2 but no preset and gets none. With a
// preset, a missing or NaN position becomes the middle, 0.5, and 1.5 is pulled back to 1.0. These
// values are exact in binary, so plain equality is enough for the doubles.
TEST(PreviewFrameBox, FollowsTheFramePreset) {
  struct Case {
    const char* name;
    FrameChoice frame;
    std::optional<CropFraming> box;
  };
  const Case cases[] = {
      {"no preset, no box", {std::nullopt, 0.2}, std::nullopt},
      {"9:16 without a stored position",
       {FramePreset::Vertical916, std::nullopt},
       CropFraming{1080, 1920, 0.5}},
      {"1:1, clamped", {FramePreset::Square11, 1.5}, CropFraming{1080, 1080, 1.0}},
      {"not finite", {FramePreset::Square11, std::nan("")}, CropFraming{1080, 1080, 0.5}},
  };
  for (const Case& c : cases) {
    const auto box = preview_frame_box(c.frame);
    ASSERT_EQ(box.has_value(), c.box.has_value()) << c.name;
    // Both sides are empty here, since the ASSERT above has compared them.
    if (!box) continue;
    EXPECT_EQ(box->width, c.box->width) << c.name;
    EXPECT_EQ(box->height, c.box->height) << c.name;
    EXPECT_EQ(box->position, c.box->position) << c.name;
  }
}

// The programme is cut into nine equal parts and each is sampled at its middle, so neither the
// first nor the last instant is asked for. Sample i of a programme of length D lies at (2i + 1) *
// D / 18: for 3 s that is 1/6 s for i = 0, 3/2 s for i = 4 and 17/6 s for i = 8.
TEST(PreviewPlacementRequest, NineSamplesInTheMiddlesOfTheProgramme) {
  RenderPlan plan;
  plan.output_duration = Rational{3, 1};
  const auto request =
      preview_placement_request(plan, "/media/talk.mp4", CropFraming{1080, 1920, 0.25});
  ASSERT_TRUE(request.has_value());
  std::vector<Rational> times;
  for (int64_t i = 0; i < 9; ++i) times.push_back(rational_reduce((2 * i + 1) * 3, 18));
  EXPECT_EQ(request->times, times);
  EXPECT_EQ(request->path, fs::path("/media/talk.mp4"));
  EXPECT_EQ(request->position, 0.25);
  EXPECT_TRUE(request->frame.crop);
  EXPECT_EQ(request->frame.out_height, 1920u);

  // Without a box the request is still made, but uncropped, and its position falls back to 0.5.
  const auto unframed = preview_placement_request(plan, "/media/talk.mp4", std::nullopt);
  ASSERT_TRUE(unframed.has_value());
  EXPECT_FALSE(unframed->frame.crop);
  EXPECT_EQ(unframed->position, 0.5);
  // An empty programme has no middles to sample, so there is no request at all.
  plan.output_duration = Rational{0, 1};
  EXPECT_FALSE(preview_placement_request(plan, "/media/talk.mp4", std::nullopt));
}

// One host clip over [0, 10) s of the source with a text clip at 1 s (2 s
// long), an image at 3 s (2 s), a video at 5 s (4 s, its file 2.5 s) and an
// image whose file is gone at 6 s (1 s).
class OverlayBuilders : public project_testing::ProjectTest {
 protected:
  // The assets become rows of the project, while the host and connected clips live only in
  // timeline_. The tests therefore pass both: the timeline says what is placed where, the project
  // says which file an asset id stands for.
  void SetUp() override {
    ProjectTest::SetUp();
    image_ = asset("still.png", {std::nullopt, kHashA, 3, 8, 6, false});
    video_ = asset("clip.mp4", {Rational{5, 2}, kHashB, 10, 640, 360, true});
    gone_ = asset("gone.png", {std::nullopt, std::string(64, 'c'), 4, 2, 2, false});
    // Deleted only after the import, so that the row stays and still names a file that is no
    // longer there.
    fs::remove(folder_ / "gone.png");
    ClipRecord host;
    host.id = 1;
    host.source = 1;
    host.source_out = Rational{10, 1};
    timeline_.clips = {host};
    const TextStyle style{};
    timeline_.connected = {
        {1, 1, Rational{1, 1}, Rational{2, 1}, 1, {5000, 5000, 2000}, ConnectedText{"Hi", style}},
        {2, 1, Rational{3, 1}, Rational{2, 1}, 2, {2500, 2500, 3000}, ConnectedImage{image_}},
        {3, 1, Rational{5, 1}, Rational{4, 1}, 3, {7500, 2500, 3000}, ConnectedVideo{video_}},
        {4, 1, Rational{6, 1}, Rational{1, 1}, 4, {5000, 5000, 1000}, ConnectedImage{gone_}}};
  }

  // Writes a file of exactly byte_len bytes before importing it, so the size on disk agrees with
  // the recorded facts. The error text is streamed only when the check fails, when there is an
  // error to read. A failed import is recorded as a test failure and gives id 0.
  int64_t asset(const std::string& name, const NewConnectedAsset& facts) {
    write_file(folder_ / name, std::string(static_cast<size_t>(facts.byte_len), 'x'));
    auto id = import_connected_asset_row(project(), folder_ / name, facts);
    EXPECT_TRUE(id) << id.error().text();
    return id.value_or(0);
  }

  // Goes the same two steps for each test: first the connected clips get their programme times
  // from the timeline, then those that show within the span are matched with their asset files.
  MediaOverlays media(const OverlaySpan& span) {
    const auto placements = place_connected_clips(timeline_);
    EXPECT_TRUE(placements.has_value());
    auto collected = collect_media_overlays(project(), timeline_, *placements, span);
    // EXPECT, because a fatal assertion of GoogleTest can't be used in a function that returns a
    // value; after a failure the caller gets empty overlays.
    EXPECT_TRUE(collected) << collected.error().message;
    return collected.value_or(MediaOverlays{});
  }

  int64_t image_ = 0, video_ = 0, gone_ = 0;
  // Never stored in the project; the builders take it as an argument.
  Timeline timeline_;
};

TEST_F(OverlayBuilders, TheWholeProgrammeHasEveryClipThatShows) {
  // A default span sets no bounds, so nothing is cut off at either end.
  const MediaOverlays all = media({});
  ASSERT_EQ(all.images.size(), 1u);
  // The times are milliseconds of the programme: the image starts at 3 s and lasts 2 s, hence 3000
  // to 5000. The size 8 x 6 and the hash come from the imported row, not from the file, which
  // holds only filler bytes.
  EXPECT_EQ(
      all.images[0],
      (ImageOverlayItem{
          2, 3000, 5000, {2500, 2500, 3000}, (folder_ / "still.png").string(), kHashA, 8, 6}));
  ASSERT_EQ(all.videos.size(), 1u);
  // The video ends with its file, 2.5 s after its start.
  EXPECT_EQ(all.videos[0], (VideoOverlayItem{3,
                                             5000,
                                             7500,
                                             {7500, 2500, 3000},
                                             (folder_ / "clip.mp4").string(),
                                             Rational{5, 2},
                                             640,
                                             360}));
  // A clip whose file is gone is no error and no image item; its path is listed apart, so the rest
  // of the overlays can still be used.
  EXPECT_EQ(all.missing, (std::vector<fs::path>{folder_ / "gone.png"}));

  const std::vector<TextOverlayEvent> texts = connected_text_overlays(timeline_, {});
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], (TextOverlayEvent{1, "Hi", 1000, 3000, 1, {5000, 5000, 2000}, TextStyle{}}));
}

// Spans and clips are half open, so touching is not overlapping. The span [0, 3) leaves out the
// image that starts at 3 s; [3, 5) leaves out both the text that ends at 3 s and the video that
// starts at 5 s.
TEST_F(OverlayBuilders, ASpanKeepsTheClipsThatOverlapIt) {
  struct Case {
    const char* name;
    OverlaySpan span;
    size_t texts, images, videos;
  };
  const Case cases[] = {
      {"ending at the image's start", {Rational{0, 1}, Rational{3, 1}}, 1, 0, 0},
      {"starting at the text's end", {Rational{3, 1}, Rational{5, 1}}, 0, 1, 0},
      {"from the video on", {Rational{5, 1}, std::nullopt}, 0, 0, 1},
      {"past every clip", {Rational{9, 1}, std::nullopt}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The image with the lost file lies at 6 s, inside the span that starts at 5 s, but it goes to
    // the missing list and so that row expects no images.
    const MediaOverlays found = media(c.span);
    EXPECT_EQ(connected_text_overlays(timeline_, c.span).size(), c.texts) << c.name;
    EXPECT_EQ(found.images.size(), c.images) << c.name;
    EXPECT_EQ(found.videos.size(), c.videos) << c.name;
  }
}

// The host clip's source 1 is named only by timeline_, so the project itself has no source to
// resolve, and the answer is an Io error with a text of its own.
TEST_F(OverlayBuilders, TheStreamSourceOfAProjectWithoutOne) {
  const auto source = resolve_stream_source(project());
  ASSERT_FALSE(source.has_value());
  EXPECT_EQ(source.error(),
            (IpcError{IpcErrorCode::Io, "the project has no source media to stream"}));
}

// ---- The preview plan of a session -----------------------------------------------

// The edit tests' ten-second transcript over talk.wav, loaded into the model.
class SessionPreviewPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher_testing::install_new_project(dispatcher_, dir_ / "talk.vellumcast");
    session_load_testing::add_ten_second_transcript(project());
    // The first session is dropped before the file is opened again, so the session under test is
    // built from the stored rows and not from what the first one already held.
    close_session(dispatcher_);
    auto loaded = open_project_session(dir_ / "talk.vellumcast");
    ASSERT_TRUE(loaded);
    (void)install_session(dispatcher_, std::move(*loaded));
  }
  // Looked up through the dispatcher at each call, so it follows the session that SetUp swaps in;
  // it needs an open session.
  Project& project() { return dispatcher_.session->project; }

  // Declared before the dispatcher and so destroyed after it: the open project file lies in this
  // directory.
  testing::TempDir dir_;
  Dispatcher dispatcher_;
};

// Without overlays, arming alone decides whether there is a plan; the preset only adds the crop to
// a plan that exists. The last row shows this: Square11 with burn-in off gives nothing.
TEST_F(SessionPreviewPlan, FollowsBurnInAndTheFramePreset) {
  struct Case {
    const char* name;
    bool armed;
    std::optional<FramePreset> preset;
    bool plan;
    std::optional<CropFraming> box;
  };
  const Case cases[] = {
      {"armed without a preset: captions, no frame box", true, std::nullopt, true, std::nullopt},
      {"armed, 9:16 with no stored position", true, FramePreset::Vertical916, true,
       CropFraming{1080, 1920, 0.5}},
      {"off without overlays: no plan", false, std::nullopt, false, std::nullopt},
      {"off without overlays, a preset alone is no plan", false, FramePreset::Square11, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    // The rows share one project, so each sets its preset anew, and a row without one clears what
    // the row before had stored.
    ASSERT_TRUE(set_frame_preset(project(), c.preset, 0.5)) << c.name;
    // set_frame_preset was handed a position too. With its row deleted, the 0.5 expected below is
    // the default for a missing position and not the 0.5 passed above.
    project_testing::exec(project().connection(), "DELETE FROM meta WHERE key = 'frame_position'");
    dispatcher_.session->preview_burn_in_armed = c.armed;
    const std::optional<PreviewOverlayPlan> plan = build_preview_plan(dispatcher_);
    ASSERT_EQ(plan.has_value(), c.plan) << c.name;
    if (!plan) continue;
    EXPECT_TRUE(plan->burn_in_armed) << c.name;
    EXPECT_EQ(plan->captions.size(), 2u) << c.name;  // the words before and after the pause
    ASSERT_EQ(plan->crop.has_value(), c.box.has_value()) << c.name;
    if (!c.box) continue;
    EXPECT_EQ(plan->crop->height, c.box->height) << c.name;
    EXPECT_EQ(plan->crop->position, c.box->position) << c.name;
  }
}

// set_caption_style is given only the project, so the session's cell can change only when the plan
// is built. The plan must hold the session's own cell, not a second one with an equal style: the
// first comparison is of the cells, the second of the style inside.
TEST_F(SessionPreviewPlan, ArmedBurnInTakesTheStoredStyleIntoTheCell) {
  const CaptionStyle large{CaptionPreset::Classic, CaptionSize::L};
  ASSERT_TRUE(set_caption_style(project(), large));
  dispatcher_.session->preview_burn_in_armed = true;
  const auto plan = build_preview_plan(dispatcher_);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->caption_style, dispatcher_.session->caption_style_cell);
  EXPECT_EQ(dispatcher_.session->caption_style_cell->get(), large);
}

// ---- Plays over the null device ------------------------------------------------

// Source 1 is talk.wav, 2 s of 48 kHz mono made by ffmpeg, placed whole
// without words; the device's periods run only when a test runs them.
class PlaySteps : public ::testing::Test {
 protected:
  // The media file is made first, then the project that names it in the same directory. The device
  // takes any rate from 8000 to 192000 and buffers of 4096 to 8192 frames.
  void SetUp() override {
    testing::make_media(dir_, "talk.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000:d=2");
    dispatcher_testing::install_new_project(dispatcher_, dir_ / "talk.vellumcast");
    session_load_testing::add_source(dispatcher_.session->project);
    session_load_testing::add_placement(dispatcher_.session->project, 0, 2, 1);
    NullDeviceSettings settings;
    settings.configs = {
        {2, 8000, 192000, BufferSizeRange{4096, 8192}, OutputSampleFormat::Float32}};
    // The host shares this object with the fixture, which is how run_one() in a test moves the
    // device forward.
    settings.periods = periods_;
    host_ = make_null_audio_host(std::move(settings));
  }

  // The first step of a play. It marks the session as pending and hands out the generation that
  // commit_play later compares, so calling it twice makes the first result stale.
  PlayPrepared prepare() {
    auto prepared = prepare_play_programme(dispatcher_);
    EXPECT_TRUE(prepared) << prepared.error().message;
    return prepared.value_or(PlayPrepared{});
  }

  // The shell's start, outside the lock.
  PlaybackHandle start(const PlayPrepared& prepared) {
    auto handle = start_audio_stream(*host_, prepared.render_plan, prepared.source,
                                     {std::nullopt, std::nullopt, 1}, prepared.start);
    EXPECT_TRUE(handle) << playback_start_error_text(handle.error());
    return std::move(*handle);
  }

  // Runs the device's periods until the play has ended, each once the producer
  // is a buffer ahead or done, so that a slow producer never underruns.
  bool play_to_end(const PlaybackClock& clock) {
    // The limit is looked at only while waiting for the producer; it turns a producer that hangs
    // into a failed test instead of an endless one.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!playback_has_ended(clock)) {
      // 8192 frames is the largest buffer the device is configured for. With 12288 frames played,
      // the next period waits until 20480 are produced. The check of producer_ended is needed near
      // the end, where fewer frames than that remain and the wait would otherwise run into the
      // deadline.
      while (clock.frames_produced->load() < clock.frames_played->load() + 8192 &&
             !clock.producer_ended->load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
      }
      if (!periods_->run_one()) return false;
    }
    return true;
  }

  // Declared first and so destroyed last, after the dispatcher whose project and media lie in it.
  testing::TempDir dir_;
  Dispatcher dispatcher_;
  RecordingEventSink sink_;
  std::shared_ptr<NullDevicePeriods> periods_ = std::make_shared<NullDevicePeriods>();
  std::unique_ptr<AudioHost> host_;
};

// The pause arrives while the stream is already started but not yet owned by the session. It has
// no playback to stop, so it clears play_pending and leaves it to the commit to find its
// generation outdated and stop the handle.
TEST_F(PlaySteps, APauseBetweenPrepareAndCommitMakesTheCommitStale) {
  const PlayPrepared prepared = prepare();
  EXPECT_TRUE(dispatcher_.session->play_pending);
  PlaybackHandle handle = start(prepared);
  // Copied before the handle is moved into commit_play; afterwards the clock is the test's only
  // view of that stream.
  const PlaybackClock clock = handle.clock();
  EXPECT_EQ(envelope(dispatcher_, R"({"id":1,"op":"pause"})"),
            R"({"id":1,"status":"ok","payload":{"kind":"ack"}})");
  const auto committed = commit_play(dispatcher_, prepared.generation, std::move(handle), sink_);
  // A stale commit is no error: the outer expected holds a value, and the optional inside it is
  // empty.
  ASSERT_TRUE(committed);
  EXPECT_FALSE(committed->has_value());  // no clock: no play job for the pump
  EXPECT_TRUE(clock.stop_requested->load());
  EXPECT_FALSE(dispatcher_.session->playback);
  EXPECT_FALSE(dispatcher_.session->playing);
  EXPECT_FALSE(dispatcher_.session->play_pending);
  // Nothing became of this play, so no progress is announced either.
  EXPECT_TRUE(sink_.events.empty());
}

// The newer play is committed first and the older one arrives last. The late commit must stop the
// handle it was given and leave the running play alone, so both clocks are checked.
TEST_F(PlaySteps, ANewerPlayBetweenPrepareAndCommitMakesTheFirstStale) {
  const PlayPrepared first = prepare();
  const PlayPrepared second = prepare();
  PlaybackHandle first_handle = start(first);
  const PlaybackClock first_clock = first_handle.clock();
  const auto newer = commit_play(dispatcher_, second.generation, start(second), sink_);
  // Two layers: the commit succeeded, and it gave a clock, which means the play was taken.
  ASSERT_TRUE(newer && newer->has_value());
  const auto stale = commit_play(dispatcher_, first.generation, std::move(first_handle), sink_);
  ASSERT_TRUE(stale);
  EXPECT_FALSE(stale->has_value());
  EXPECT_TRUE(first_clock.stop_requested->load());
  EXPECT_FALSE((*newer)->stop_requested->load());  // the newer play goes on
  EXPECT_TRUE(dispatcher_.session->playing);
}

// The handle was moved into commit_play, so no one else could stop it when the project has been
// closed meanwhile. The commit has to do that before it returns NoProjectOpen.
TEST_F(PlaySteps, ACommitWithoutAProjectStopsTheNewHandle) {
  const PlayPrepared prepared = prepare();
  PlaybackHandle handle = start(prepared);
  const PlaybackClock clock = handle.clock();
  close_session(dispatcher_);
  const auto committed = commit_play(dispatcher_, prepared.generation, std::move(handle), sink_);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().code, IpcErrorCode::NoProjectOpen);
  EXPECT_TRUE(clock.stop_requested->load());
}

TEST_F(PlaySteps, ACommitStopsThePreviousPlay) {
  const PlayPrepared first = prepare();
  ASSERT_TRUE(commit_play(dispatcher_, first.generation, start(first), sink_));
  // Read from the session, since the handle itself has been moved there.
  const PlaybackClock first_clock = dispatcher_.session->playback->clock();
  const PlayPrepared second = prepare();
  const auto committed = commit_play(dispatcher_, second.generation, start(second), sink_);
  ASSERT_TRUE(committed && committed->has_value());
  EXPECT_TRUE(first_clock.stop_requested->load());
  EXPECT_FALSE((*committed)->stop_requested->load());
  // The same counter, not an equal count: the returned clock is that of the play the session now
  // holds.
  EXPECT_EQ((*committed)->frames_played, dispatcher_.session->playback->clock().frames_played);
  EXPECT_TRUE(dispatcher_.session->playing);
  // One progress event for each commit. The second is at 0/1 because no device period has run, so
  // the first play never left the start.
  ASSERT_EQ(sink_.events.size(), 2u);
  EXPECT_EQ(sink_.events[1], (EngineEvent{events::PlaybackProgress{0, 1}}));
}

// play_to_end works only on the clock and the device and never touches the session. It is the
// second getPlaybackClock request that notices the end: it reports 2/1 with playing false, stops
// the stream and drops the session's playback.
TEST_F(PlaySteps, APlayLeftToEndStopsAtTheProgrammesEnd) {
  const PlayPrepared prepared = prepare();
  const auto committed = commit_play(dispatcher_, prepared.generation, start(prepared), sink_);
  ASSERT_TRUE(committed && committed->has_value());
  EXPECT_EQ(envelope(dispatcher_, R"({"id":1,"op":"getPlaybackClock"})"),
            R"({"id":1,"status":"ok","payload":{"kind":"playbackClock","position_num":0,)"
            R"("position_den":1,"playing":true}})");
  ASSERT_TRUE(play_to_end(**committed));
  EXPECT_EQ(envelope(dispatcher_, R"({"id":2,"op":"getPlaybackClock"})"),
            R"({"id":2,"status":"ok","payload":{"kind":"playbackClock","position_num":2,)"
            R"("position_den":1,"playing":false}})");
  EXPECT_TRUE((*committed)->stop_requested->load());
  EXPECT_FALSE(dispatcher_.session->playback);
  // The end position is kept, so the next prepare starts at 2 s and does not go back to 0.
  EXPECT_TRUE(identical(prepare().start, Rational{2, 1}));
}

// The file is deleted after the project was set up, so the refusal comes from prepare, before a
// stream exists. A pending mark left behind here would have no commit to clear it.
TEST_F(PlaySteps, AMovedSourceRefusesThePlayWithoutLeavingItPending) {
  fs::remove(dir_ / "talk.wav");
  const auto prepared = prepare_play_programme(dispatcher_);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(),
            (IpcError{IpcErrorCode::Io, "source media file is missing (relink required): " +
                                            (dir_ / "talk.wav").string()}));
  EXPECT_FALSE(dispatcher_.session->play_pending);
}

// ---- Seeks -------------------------------------------------------------------------

TEST_F(PlaySteps, AnOlderSeekStoresItsPositionButShowsNoFrame) {
  // Position 1/2 s with sequence number 7, which becomes the newest seek. The frame request
  // carries the session's current frame number, still 0.
  const auto newer = prepare_seek(dispatcher_, 1, 2, 7, sink_);
  ASSERT_TRUE(newer && newer->has_value());
  EXPECT_EQ((*newer)->seek_seq, 7u);
  EXPECT_EQ((*newer)->frame.frame_seq, 0u);
  EXPECT_TRUE(identical((*newer)->frame.position, Rational{1, 2}));
  // Announcing frame 0 moves the session's frame number on, so the next request gets 1.
  emit_seek_frame_ready(dispatcher_, 0, 7, FrameHeader{0, 320, 240}, sink_);
  EXPECT_EQ(dispatcher_.session->frame_seq, 1u);

  // Sequence number 5 is older than 7, so no frame is asked for. The position is stored all the
  // same, cut from 5 s to the programme's end at 2 s.
  const auto older = prepare_seek(dispatcher_, 5, 1, 5, sink_);  // past the end, too
  ASSERT_TRUE(older);
  EXPECT_FALSE(older->has_value());
  EXPECT_TRUE(identical(dispatcher_.session->position, Rational{2, 1}));
  // Both seeks report progress, but only the newer one has a FrameReady.
  const std::vector<EngineEvent> events = {
      events::PlaybackProgress{1, 2},
      events::FrameReady{0, 7, 320, 240, FramePixelFormat::Rgba8, FrameColorSpace::Bt709,
                         FrameColorRange::Full, 0, 1},
      events::PlaybackProgress{2, 1}};
  EXPECT_EQ(sink_.events, events);

  // The standby frame takes the position the older seek stored and the raised frame number,
  // without raising it again.
  const auto standby = prepare_preview_standby(dispatcher_);
  ASSERT_TRUE(standby.has_value());
  EXPECT_EQ(standby->frame_seq, 1u);
  EXPECT_TRUE(identical(standby->position, Rational{2, 1}));
}

// No standby frame is given while a play runs. A seek without a sequence number still stops the
// play, and it raises the generation by one, so a play prepared before the seek would be stale at
// its commit.
TEST_F(PlaySteps, ASeekWhilePlayingStopsThePlay) {
  const PlayPrepared prepared = prepare();
  ASSERT_TRUE(commit_play(dispatcher_, prepared.generation, start(prepared), sink_));
  const PlaybackClock clock = dispatcher_.session->playback->clock();
  EXPECT_FALSE(prepare_preview_standby(dispatcher_));
  ASSERT_TRUE(prepare_seek(dispatcher_, 1, 1, std::nullopt, sink_));
  EXPECT_TRUE(clock.stop_requested->load());
  EXPECT_FALSE(dispatcher_.session->playing);
  EXPECT_EQ(dispatcher_.session->play_generation, prepared.generation + 1);
}

}  // namespace
}  // namespace vc
