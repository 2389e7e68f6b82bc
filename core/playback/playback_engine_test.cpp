/*
 * Tests audio playback from its parts up to whole plays. The ring, the clock arithmetic, the
 * choice of configuration and the resampling are called directly, and the device callback runs on
 * state built by hand. The plays after that go through start_audio_stream on a null device, and
 * one goes through PortAudio. In the stepped plays the test runs the device's periods itself while
 * the producer fills the ring, and both sides are watched through the counters a PlaybackClock
 * points to. Assigning an error over a handle releases the play, and a clock copied beforehand
 * still reads the counters afterwards.
 */
#include "core/playback/playback_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/playback/playback_testing.h"

namespace vc {
namespace {

using namespace std::chrono_literals;
using testing::plan_of;

// ---- Pure parts ------------------------------------------------------------------

TEST(AudioRing, WrapsAroundAndKeepsItsInvariant) {
  // Five slots make the second write wrap. Writing 4 and reading 3 leaves one sample, so 5, 6, 7
  // and 8 go in past the end of the storage and 9 is refused.
  AudioRing ring(5);
  const float first[] = {1, 2, 3, 4};
  EXPECT_EQ(ring.write_some(first), 4u);
  float out[3] = {};
  EXPECT_EQ(ring.read_some(out), 3u);
  const float more[] = {5, 6, 7, 8, 9};
  EXPECT_EQ(ring.write_some(more), 4u);  // room for 4 only
  float rest[8] = {};
  EXPECT_EQ(ring.read_some(rest), 5u);
  EXPECT_EQ((std::vector<float>(rest, rest + 5)), (std::vector<float>{4, 5, 6, 7, 8}));
  // The totals count samples moved over the ring's whole life, 4 + 4 written and 3 + 5 read. They
  // are not positions within the capacity, so equal totals mean an empty ring.
  EXPECT_EQ(ring.write_total(), 8u);
  EXPECT_EQ(ring.read_total(), 8u);
  // The ring holds four seconds: 4 × 48000 samples for one channel.
  EXPECT_EQ(audio_ring_capacity(1, 48000), 192000u);
  // A capacity of zero is raised to one.
  EXPECT_EQ(AudioRing(0).capacity(), 1u);
}

// Builds a clock as a device at 48000 Hz would leave it, with total, played and latency all in
// frames. The producer's counters are not touched, so a test that needs them sets them itself.
PlaybackClock clock_at(Rational start, uint64_t total, uint64_t played, uint64_t latency) {
  PlaybackClock clock;
  clock.start = start;
  clock.total_frames = total;
  clock.device_rate = 48000;
  clock.frames_played->store(played);
  clock.output_latency_frames->store(latency);
  return clock;
}

TEST(PlaybackClock, PositionIsFramesPlayedLessLatencyFromTheStart) {
  struct Case {
    const char* name;
    PlaybackClock clock;
    Rational position;
  };
  // In the first case 26400 played less 2400 of latency is 24000 frames, half a second, which
  // takes the start from 1/2 to 1. In the third, 96000 played is cut to the total of 4800, a tenth
  // of a second. The last start has the largest 64-bit denominator, so adding 1/48000 has no
  // result that fits and the start is returned.
  const Case cases[] = {
      {"played less latency", clock_at({1, 2}, 96000, 24000 + 2400, 2400), {1, 1}},
      {"latency above frames played keeps start", clock_at({1, 3}, 96000, 100, 2400), {1, 3}},
      {"at most the total", clock_at({0, 1}, 4800, 96000, 0), {1, 10}},
      {"not fitting 64 bits keeps start",
       clock_at({1, 9223372036854775807}, 96000, 1, 0),
       {1, 9223372036854775807}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(identical(clock_position(c.clock), c.position)) << c.name;
  }
}

TEST(PlaybackClock, EndsWhenTheProducerEndedAndAllWasPlayed) {
  PlaybackClock clock = clock_at({0, 1}, 10, 10, 0);
  clock.frames_produced->store(10);
  // All 10 frames are produced and played here, but until the producer has ended more could
  // follow, so the play is not over.
  EXPECT_FALSE(playback_has_ended(clock));
  clock.producer_ended->store(true);
  EXPECT_TRUE(playback_has_ended(clock));
  // 12000 frames at the device's 48000 Hz are a quarter of a second.
  clock.underrun_frames->store(12000);
  EXPECT_DOUBLE_EQ(underrun_seconds(clock), 0.25);
}

TEST(ChooseOutputConfig, PrefersARangeHoldingTheRateElseTheHighest) {
  using F = OutputSampleFormat;
  // Each range gives channels, lowest rate, highest rate, buffer sizes and sample format. The
  // names carry the channel layout or format and the highest rate.
  const OutputConfigRange mono48{1, 48000, 48000, BufferSizeRange{256, 4096}, F::Float32};
  const OutputConfigRange stereo44{2, 8000, 44100, std::nullopt, F::Float32};
  const OutputConfigRange stereo96{2, 96000, 96000, std::nullopt, F::Float32};
  const OutputConfigRange wide96{6, 96000, 96000, std::nullopt, F::Float32};
  const OutputConfigRange int192{2, 8000, 192000, std::nullopt, F::Int16};
  struct Case {
    const char* name;
    std::vector<OutputConfigRange> ranges;
    uint32_t rate;
    std::optional<OutputStreamConfig> config;
  };
  // In the first case int192 also holds 44100 but is passed over for its format, so stereo44 is
  // the first that counts. In the third, 110250 Hz lies above every range; stereo96 and wide96
  // share the highest maximum, the later one wins, and the stream runs at 96000 rather than at the
  // wanted rate. A range without buffer sizes leaves the size unset.
  const Case cases[] = {
      {"the first holding the rate", {int192, stereo44, mono48}, 44100, {{2, 44100, std::nullopt}}},
      {"its minimum buffer size", {stereo44, mono48}, 48000, {{1, 48000, 256}}},
      {"the highest maximum, the last of equals",
       {stereo44, stereo96, wide96},
       22050 * 5,
       {{6, 96000, std::nullopt}}},
      {"only float ranges count", {int192}, 48000, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_output_config(c.ranges, c.rate), c.config) << c.name;
}

TEST(ConvertForOutput, CopiesAtOneRateAndResamplesAtTwo) {
  OutputConverter same = make_output_converter(1, 48000, 48000);
  // With equal rates the output must match sample for sample, so no filter may touch it.
  const std::vector<float> samples(4410, 0.5f);
  EXPECT_EQ(convert_for_output(same, samples), samples);

  OutputConverter up = make_output_converter(2, 44100, 48000);
  EXPECT_TRUE(convert_for_output(up, {}).empty());
  std::vector<float> produced;
  // The 4410 samples are 2205 stereo frames, so ten parts make 22050 frames. One converter takes
  // them all, because it carries its filter state from part to part. The lower bound below allows
  // it to hold back just under 200 frames.
  for (int i = 0; i < 10; ++i) {
    const auto part = convert_for_output(up, samples);
    produced.insert(produced.end(), part.begin(), part.end());
  }
  // 22050 frames at 44.1 kHz are 24000 at 48 kHz, less what the filter holds back.
  EXPECT_GT(produced.size(), 2u * 23800);
  EXPECT_LE(produced.size(), 2u * 24000);
}

// ---- The device callback -----------------------------------------------------------

struct Callback {
  PlaybackClock clock;
  OutputCallbackState state;

  // The state takes the clock's own counter pointers, so whatever the callback stores can be read
  // through the clock, as in a real play. The ring's capacity is in samples, not frames.
  Callback(uint16_t programme, uint16_t device, uint64_t ring_capacity = 64) {
    state.ring = std::make_shared<AudioRing>(ring_capacity);
    state.output_latency_frames = clock.output_latency_frames;
    state.producer_ended = clock.producer_ended;
    state.underrun_frames = clock.underrun_frames;
    state.frames_played = clock.frames_played;
    state.programme_channels = programme;
    state.device_channels = device;
    state.device_rate = 48000;
  }
  // The buffer starts out full of 9, a value no programme here contains, so a sample the callback
  // failed to write would show up in the comparison. The count is in samples across all device
  // channels.
  std::vector<float> fill(size_t count, OutputCallbackInfo info = {}) {
    std::vector<float> out(count, 9.0f);
    fill_output_buffer(state, out, info);
    return out;
  }
};

TEST(FillOutputBuffer, MapsProgrammeChannelsOntoTheDevice) {
  const float programme[] = {1, 2, 3};
  struct Case {
    const char* name;
    uint16_t programme_channels, device_channels;
    std::vector<float> out;
    uint64_t played, underrun;
  };
  // Each case offers three mono frames to a buffer of four device frames, so three are played and
  // one is an underrun, whatever the channel count. Sixteen samples on four channels are still
  // only four frames.
  const Case cases[] = {
      {"equal channels", 1, 1, {1, 2, 3, 0}, 3, 1},
      {"mono on stereo sounds on both", 1, 2, {1, 1, 2, 2, 3, 3, 0, 0}, 3, 1},
      // The mended case: silence here froze the clock.
      {"mono on four channels: the first two",
       1,
       4,
       {1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0},
       3,
       1},
  };
  // Each case gets a fresh Callback, since the counters add up from one fill to the next.
  for (const Case& c : cases) {
    Callback callback(c.programme_channels, c.device_channels);
    ASSERT_EQ(callback.state.ring->write_some(programme), 3u);
    EXPECT_EQ(callback.fill(c.out.size()), c.out) << c.name;
    EXPECT_EQ(callback.clock.frames_played->load(), c.played) << c.name;
    EXPECT_EQ(callback.clock.underrun_frames->load(), c.underrun) << c.name;
  }

  // Two stereo frames fill exactly two frames of six channels. The pair lands on the first two
  // channels, the other four stay silent, and the count is 2 frames, not 4 samples.
  Callback stereo_on_six(2, 6);
  const float pairs[] = {1, 2, 3, 4};
  ASSERT_EQ(stereo_on_six.state.ring->write_some(pairs), 4u);
  EXPECT_EQ(stereo_on_six.fill(12), (std::vector<float>{1, 2, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(stereo_on_six.clock.frames_played->load(), 2u);
}

TEST(FillOutputBuffer, ADryRingCountsUnderrunsOnlyWhileTheProducerRuns) {
  Callback callback(1, 2);
  // Ten samples on a stereo device are five frames, which is the underrun expected below.
  EXPECT_EQ(callback.fill(10), std::vector<float>(10, 0.0f));
  EXPECT_EQ(callback.clock.underrun_frames->load(), 5u);
  EXPECT_EQ(callback.clock.frames_played->load(), 0u);  // the position holds
  callback.clock.producer_ended->store(true);
  // With the producer ended, an empty ring is just the end of the programme, so this second silent
  // buffer leaves the count at 5.
  callback.fill(10);
  EXPECT_EQ(callback.clock.underrun_frames->load(), 5u);
}

TEST(FillOutputBuffer, MeasuresTheLatencyOfEveryCallback) {
  Callback callback(1, 1);
  // The two instants are 0.05 s apart, 2400 frames at 48000 Hz. The ring is empty throughout this
  // test, so the latency is measured even by a callback that delivers only silence.
  callback.fill(4, {10.0, 10.05});
  EXPECT_EQ(callback.clock.output_latency_frames->load(), 2400u);
  callback.fill(4, {11.0, 10.5});  // a playback instant before the callback keeps it
  EXPECT_EQ(callback.clock.output_latency_frames->load(), 2400u);
}

TEST(PlaybackStartError, SpellsEveryCase) {
  // The first case nests three errors. Its text is the outer prefix followed by the text of the
  // innermost one.
  const PlaybackStartError cases[] = {
      {PlaybackSourceError{RenderStreamError{NoPlaySegments{}}}},
      {NoOutputDevice{}},
      {NoUsableOutputFormat{48000}},
      {StreamBuildFailed{{"busy"}}},
      {StreamPlayFailed{{"gone"}}},
  };
  // Texts pair with the cases by index and the loop runs over the size of cases, so a new case
  // needs its text at the same place.
  const char* texts[] = {"audio source error: render plan has no play segments",
                         "no default audio output device",
                         "audio device has no usable output format (wanted 48000Hz)",
                         "stream build failed: busy", "stream play failed: gone"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(playback_start_error_text(cases[i]), texts[i]);
  }
}

// ---- Plays on the null device ----------------------------------------------------

// Left channel of everything the device was given, as it was given.
struct Capture {
  // The sink appends and the test reads under this lock, so the two may run on different threads.
  std::mutex mutex;
  std::vector<float> left;
  uint16_t channels = 2;
  // The returned function keeps a pointer to this Capture, which must therefore outlive the device
  // that calls it.
  std::function<void(std::span<const float>)> sink() {
    return [this](std::span<const float> buffer) {
      std::lock_guard hold(mutex);
      // Samples are interleaved, so stepping by the channel count picks the first channel of every
      // frame. The count must match the device's, and the default of 2 fits kStereo.
      for (size_t i = 0; i < buffer.size(); i += channels) left.push_back(buffer[i]);
    };
  }
};

// Runs the device's periods until the play ends, each one only once the
// producer is a whole buffer ahead of the device or has ended, so that however
// slowly the producer gets the processor no period underruns.
bool play_through(NullDevicePeriods& periods, const PlaybackClock& clock) {
  constexpr uint64_t kLargestBuffer = 8192;  // frames, the null device's range
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!playback_has_ended(clock)) {
    // With 4800 frames played, the next period waits until 12992 are produced. The second
    // condition is needed near the end of a programme, where the producer stops before it can get
    // a whole buffer ahead.
    while (clock.frames_produced->load() < clock.frames_played->load() + kLargestBuffer &&
           !clock.producer_ended->load()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    // A false result means no stream is there to run, as after a release. The played count could
    // then never reach the end, so the loop gives up.
    if (!periods.run_one()) return false;
  }
  return true;
}

NullDeviceSettings device_of(std::vector<OutputConfigRange> configs) {
  NullDeviceSettings settings;
  settings.configs = std::move(configs);
  return settings;
}

// A null device whose periods the test runs.
struct SteppedDevice {
  // The test and the device's settings hold the same object, so a run_one here drives the stream
  // the host opens later.
  std::shared_ptr<NullDevicePeriods> periods = std::make_shared<NullDevicePeriods>();
  NullDeviceSettings settings;
  explicit SteppedDevice(std::vector<OutputConfigRange> configs) {
    settings.configs = std::move(configs);
    // Handing over the periods puts the device under the test's control. Without them, as in
    // TheRealTimeDevicePlaysAndStops, the device keeps its own time.
    settings.periods = periods;
  }
};

// This range holds the fixture's 48000 Hz, so plays on it need no resampling. Its smallest buffer,
// 480 frames or 10 ms at that rate, is the one choose_output_config takes.
const OutputConfigRange kStereo{2, 8000, 192000, BufferSizeRange{480, 4096},
                                OutputSampleFormat::Float32};

class NullDevicePlay : public ::testing::Test {
 protected:
  // Declared before source, because members are initialised in order and the file is written into
  // this directory.
  testing::TempDir dir;
  std::filesystem::path source = testing::make_programme_wav(dir, 48000, 2);
  // Segments of 0.5 s and 1 s overlap by a crossfade of 0.1 s, so the programme lasts 1.4 s, or
  // 67200 frames at 48000 Hz. The counts in the tests below rest on this.
  RenderPlan plan = plan_of({{{0, 1}, {1, 2}}, {{1, 1}, {2, 1}}}, {Rational{1, 10}});
  // One channel is asked for and the rate is left open. Mono sounds on both channels of a stereo
  // device, so the captured left channel carries the whole mix.
  AudioDecodeSpec mono{std::nullopt, std::nullopt, 1};
};

TEST_F(NullDevicePlay, DeliversTheProgrammeMixedAtItsCrossfade) {
  // Declared before the device and the host so that it is destroyed after them, since the sink
  // points into it.
  Capture capture;
  SteppedDevice device({kStereo});
  device.settings.capture = capture.sink();
  auto host = make_null_audio_host(device.settings);
  auto handle = start_audio_stream(*host, plan, source, mono, {0, 1});
  ASSERT_TRUE(handle) << playback_start_error_text(handle.error());
  ASSERT_TRUE(play_through(*device.periods, handle->clock()));
  EXPECT_EQ(handle->clock().total_frames, 67200u);
  EXPECT_EQ(handle->clock().frames_played->load(), 67200u);
  EXPECT_EQ(handle->clock().underrun_frames->load(), 0u);
  EXPECT_TRUE(identical(clock_position(handle->clock()), Rational{7, 5}));
  handle = std::unexpected(PlaybackStartError{NoOutputDevice{}});  // stop the device

  // A second, separate stream over the same plan and source gives the reference that the captured
  // samples are compared with.
  const RenderStream stream = *open_render_stream(plan, source, mono);
  std::lock_guard hold(capture.mutex);
  ASSERT_GE(capture.left.size(), 67200u);
  // The device takes whole periods, so the capture may run on past the programme. Only the
  // programme's own 67200 frames are compared.
  capture.left.resize(67200);
  testing::expect_samples_near(capture.left, testing::expected_programme(dir, source, stream));
}

TEST_F(NullDevicePlay, PositionIsFramesPlayedLessTheLatency) {
  SteppedDevice device({kStereo});
  // At 48000 Hz this is 2400 frames. It shifts the reported position but not the total or the
  // number of frames played.
  device.settings.latency_seconds = 0.05;
  auto host = make_null_audio_host(device.settings);
  auto handle = start_audio_stream(*host, plan, source, mono, {1, 2});
  ASSERT_TRUE(handle);
  ASSERT_TRUE(play_through(*device.periods, handle->clock()));
  const PlaybackClock& clock = handle->clock();
  // Starting at 0.5 s skips 24000 of the programme's 67200 frames and leaves 43200.
  EXPECT_EQ(clock.total_frames, 67200u - 24000);
  EXPECT_EQ(clock.output_latency_frames->load(), 2400u);
  // 43200 played less 2400 of latency: 0.85 s after the start at 0.5 s.
  EXPECT_TRUE(identical(clock_position(clock), Rational{27, 20}));
}

TEST_F(NullDevicePlay, AStartAtTheEndPlaysNothing) {
  SteppedDevice device({kStereo});
  auto host = make_null_audio_host(device.settings);
  // The start at 5 s lies past the programme's 1.4 s. The play has nothing to deliver, ends once
  // the producer does, and keeps reporting the start it was given, not the programme's end.
  auto handle = start_audio_stream(*host, plan, source, mono, {5, 1});
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->clock().total_frames, 0u);
  ASSERT_TRUE(play_through(*device.periods, handle->clock()));
  EXPECT_TRUE(identical(clock_position(handle->clock()), Rational{5, 1}));
}

TEST_F(NullDevicePlay, AFortyEightKilohertzDeviceResamplesTheProgramme) {
  const auto cd = testing::make_media(dir, "cd.wav",
                                      "-f lavfi -i sine=frequency=300:sample_rate=44100:d=1 "
                                      "-c:a pcm_s16le");
  // The only range is fixed at 48000 Hz and cannot hold the file's 44100, so the highest-rate rule
  // applies and the producer must resample.
  SteppedDevice device({{2, 48000, 48000, std::nullopt, OutputSampleFormat::Float32}});
  auto host = make_null_audio_host(device.settings);
  auto handle = start_audio_stream(*host, plan_of({{{0, 1}, {1, 3}}}), cd, mono, {0, 1});
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->clock().device_rate, 48000u);
  EXPECT_EQ(handle->clock().total_frames, 16000u);  // round(14700 × 48000 / 44100)
  ASSERT_TRUE(play_through(*device.periods, handle->clock()));
  // The resampler works in parts and may finish a frame or two away from the computed total, so
  // the count is near 16000, not equal to it.
  EXPECT_NEAR(static_cast<double>(handle->clock().frames_produced->load()), 16000, 2);
}

// Waits, for as long as a loaded machine may need, until the condition holds.
template <class Condition>
bool eventually(Condition condition) {
  // The limit turns a condition that never comes true into a failed assertion instead of a test
  // that hangs. A condition that already holds returns at once, without sleeping.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST_F(NullDevicePlay, AfterAReleaseTheProducerWritesNothingMoreAndEnds) {
  // Ten seconds are far more than the ring's four, so with nothing reading, the producer has to
  // wait with most of the programme still unwritten.
  const auto ten = testing::make_programme_wav(dir, 48000, 10);
  // A device that runs no period keeps the four-second ring full.
  SteppedDevice device({kStereo});
  auto host = make_null_audio_host(device.settings);
  auto handle = start_audio_stream(*host, plan_of({{{0, 1}, {10, 1}}}), ten, mono, {0, 1});
  ASSERT_TRUE(handle);
  // A copy, because the handle's own clock goes away with the handle. The copy points to the same
  // counters, which the producer goes on updating.
  const PlaybackClock clock = handle->clock();
  // 192000 frames are the ring's whole capacity for one channel, so from here on the producer can
  // only be waiting for room.
  ASSERT_TRUE(eventually([&] { return clock.frames_produced->load() >= 4 * 48000; }));
  // Overwriting the handle with an error destroys it, and that is the release under test. The
  // error's kind does not matter.
  handle = std::unexpected(PlaybackStartError{NoOutputDevice{}});
  EXPECT_TRUE(clock.stop_requested->load());
  EXPECT_FALSE(device.periods->run_one());  // the dropped stream is gone from the device
  ASSERT_TRUE(eventually([&] { return clock.producer_ended->load(); }));
  // The whole programme would be 480000 frames, so a smaller count shows that the producer ended
  // on the stop and not because it had finished.
  EXPECT_LT(clock.frames_produced->load(), 480000u);
}

// The real-time device of headless runs: only what a loaded machine cannot
// break, that it plays, its position advances, and a release stops it.
TEST_F(NullDevicePlay, TheRealTimeDevicePlaysAndStops) {
  NullDeviceSettings settings;
  settings.configs = {kStereo};
  auto host = make_null_audio_host(settings);
  auto handle = start_audio_stream(*host, plan, source, mono, {0, 1});
  ASSERT_TRUE(handle);
  const PlaybackClock clock = handle->clock();
  ASSERT_TRUE(eventually([&] { return clock.frames_played->load() > 0; }));
  EXPECT_GT(clock_position(clock), (Rational{0, 1}));
  handle = std::unexpected(PlaybackStartError{NoOutputDevice{}});
  ASSERT_TRUE(eventually([&] { return clock.producer_ended->load(); }));
  // Read only after the producer has ended. If the device were still running its 10 ms periods, 20
  // ms would be enough for the count to move.
  const uint64_t played = clock.frames_played->load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(clock.frames_played->load(), played);
}

TEST_F(NullDevicePlay, RefusedStartsSayWhy) {
  using F = OutputSampleFormat;
  // Each of these settings lets the start get one step further or less before it fails, so every
  // refusal comes from a different step.
  NullDeviceSettings build_fails = device_of({kStereo});
  build_fails.build_error = AudioOutputError{"device busy"};
  NullDeviceSettings play_fails = device_of({kStereo});
  play_fails.play_error = AudioOutputError{"device gone"};
  NullDeviceSettings unlisted = device_of({kStereo});
  unlisted.config_error = AudioOutputError{"no configurations"};
  struct Case {
    const char* name;
    std::unique_ptr<AudioHost> host;
    std::filesystem::path source;
    std::string text;
  };
  // A device whose configurations cannot be listed is reported just like a missing device; the
  // listing error's own text is not shown. The last case has a working device but a source file
  // that does not exist.
  Case cases[] = {
      {"no float configuration",
       make_null_audio_host(device_of({{2, 8000, 96000, std::nullopt, F::Int16}})), source,
       "audio device has no usable output format (wanted 48000Hz)"},
      {"no device", make_deviceless_audio_host(), source, "no default audio output device"},
      {"configurations not listed", make_null_audio_host(unlisted), source,
       "no default audio output device"},
      {"build fails", make_null_audio_host(build_fails), source,
       "stream build failed: device busy"},
      {"play fails", make_null_audio_host(play_fails), source, "stream play failed: device gone"},
      {"the producer fails first", make_null_audio_host(device_of({kStereo})), dir / "gone.wav",
       "audio source error: index error: "},
  };
  const AudioDecodeSpec at48{std::nullopt, 48000, 1};
  // Taken by reference, since a Case owns its host through a unique_ptr and cannot be copied.
  for (Case& c : cases) {
    const auto handle = start_audio_stream(*c.host, plan, c.source, at48, {0, 1});
    ASSERT_FALSE(handle) << c.name;
    // Only the beginning is compared, because the index error goes on with details of the failure
    // that the table leaves out.
    EXPECT_TRUE(playback_start_error_text(handle.error()).starts_with(c.text))
        << c.name << ": " << playback_start_error_text(handle.error());
  }
}

// ---- PortAudio ---------------------------------------------------------------------

// PortAudio leaves ALSA's own "null" PCM out of its list, so the test names one
// in a private configuration; each test runs in its own process, so HOME may move.
TEST(PortAudio, PlaysToAlsasNullDevice) {
  testing::TempDir home;
  home.write(".asoundrc", "pcm.vellumcast_null { type null }\n");
  // This has to come before the first PortAudio call, because ALSA finds the user's .asoundrc
  // through HOME when its configuration is loaded.
  ASSERT_EQ(::setenv("HOME", home.path().c_str(), 1), 0);
  const auto names = portaudio_output_device_names();
  // Checks that the private configuration was picked up, so a failure here is told apart from a
  // failure to open the stream.
  ASSERT_NE(std::find(names.begin(), names.end(), "vellumcast_null"), names.end());
  testing::TempDir dir;
  const auto source = testing::make_programme_wav(dir, 48000, 0.5);
  auto host = make_portaudio_host_for_device("vellumcast_null");
  auto handle = start_audio_stream(*host, plan_of({{{0, 1}, {1, 2}}}), source,
                                   {std::nullopt, std::nullopt, 1}, {0, 1});
  ASSERT_TRUE(handle) << playback_start_error_text(handle.error());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // This device keeps its own time, so the test polls for the first played frame. Running out of
  // time just leaves the loop, and the check after it then fails.
  while (handle->clock().frames_played->load() == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GT(handle->clock().frames_played->load(), 0u);
}

}  // namespace
}  // namespace vc
