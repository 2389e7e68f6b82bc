/*
 * Checks the WAV encoder, the choice of window, the clip of one stream, the level matching and the
 * A/B audition against worked numbers. Encoded bytes are read back by small little-endian readers
 * written apart from the encoder, and one test has ffmpeg decode them as a second opinion. Clip
 * and audition tests generate short sources with lavfi in a temporary directory, so they need
 * ffmpeg, ffprobe and a base64 command on the machine. Level matching gets a fake meter, which
 * makes its cases independent of real audio. The audition tests start from a plan that treats
 * neither side, switch on what they examine, and then look at the pair, the error, the progress
 * reports or a count of noise suppressors.
 */
#include "core/export/audition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "core/analysis/noise_suppression.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::run_command;
using testing::TempDir;

// Assembles the value byte by byte, lowest first, so the result does not depend on the host's byte
// order. The at() calls throw on a file that is too short, which fails the test instead of reading
// past the end.
uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t b = 0; b < 4; ++b) value |= uint32_t{bytes.at(offset + b)} << (8 * b);
  return value;
}

// The shift binds tighter than the bitwise or, and both bytes are promoted to int first, so the
// high byte keeps its bits until the cast.
uint16_t u16_at(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

// Needs at least the 44 header bytes: the sizes are unsigned, so a shorter file would wrap to a
// huge sample count.
std::vector<int16_t> pcm16_of(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> samples((wav.size() - 44) / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(u16_at(wav, 44 + 2 * i));
  }
  return samples;
}

// The RIFF size counts what follows its own 8 bytes, so 44 - 8 = 36 with no data. The byte rate is
// 48000 frames × 2 channels × 2 bytes = 192000, and one frame is 4 bytes.
TEST(EncodeWavPcm16, HeaderOfNoSamples) {
  const std::vector<uint8_t> wav = encode_wav_pcm16(48000, 2, {});
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 36u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32_at(wav, 16), 16u);
  EXPECT_EQ(u16_at(wav, 20), 1u);
  EXPECT_EQ(u16_at(wav, 22), 2u);
  EXPECT_EQ(u32_at(wav, 24), 48000u);
  EXPECT_EQ(u32_at(wav, 28), 192000u);
  EXPECT_EQ(u16_at(wav, 32), 4u);
  EXPECT_EQ(u16_at(wav, 34), 16u);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(u32_at(wav, 40), 0u);
}

TEST(EncodeWavPcm16, SamplesAreClampedAndRounded) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The last value gives 1e-5 × 32767 ≈ 0.33, which rounds to 0. The negative limit is -32767, not
  // -32768, because clamping to -1 comes before scaling.
  const std::vector<float> samples{0.0f, 1.5f, -1.5f, nan, 0.5f, -0.5f, inf, -inf, 1e-5f};
  const std::vector<uint8_t> wav = encode_wav_pcm16(16000, 1, samples);
  EXPECT_EQ(u32_at(wav, 40), samples.size() * 2);
  EXPECT_EQ(u32_at(wav, 4), samples.size() * 2 + 36);
  // 0.5 × 32767 = 16383.5 rounds away from zero.
  EXPECT_EQ(pcm16_of(wav),
            (std::vector<int16_t>{0, 32767, -32767, 0, 16384, -16384, 32767, -32767, 0}));
}

// A count of 0 has to be raised to 1 before the derived fields are computed; otherwise the frame
// size and byte rate would be 0. With one channel the rate is 8000 × 1 × 2 = 16000.
TEST(EncodeWavPcm16, FewerThanTwoChannelsIsMono) {
  for (const uint16_t channels : {uint16_t{0}, uint16_t{1}}) {
    const std::vector<uint8_t> wav = encode_wav_pcm16(8000, channels, std::vector<float>(3, 0.25f));
    EXPECT_EQ(u16_at(wav, 22), 1u) << channels;
    EXPECT_EQ(u16_at(wav, 32), 2u);
    EXPECT_EQ(u32_at(wav, 28), 16000u);
  }
}

TEST(EncodeWavPcm16, FfmpegReadsTheSamplesBack) {
  const TempDir dir;
  std::vector<float> samples;
  // 600 interleaved samples make 300 stereo frames, and the 0.9 amplitude stays clear of the
  // clamp.
  for (int i = 0; i < 600; ++i) samples.push_back(std::sin(static_cast<float>(i) * 0.05f) * 0.9f);
  const std::vector<uint8_t> wav = encode_wav_pcm16(44100, 2, samples);
  dir.write("ours.wav", std::string(wav.begin(), wav.end()));
  // ffmpeg is asked for the file's own rate, channel count and sample format, so no resampling or
  // mixing alters the values and the comparison below can be exact.
  const testing::CommandOutput read =
      run_command("ffmpeg -hide_banner -loglevel error -nostdin -i '" +
                  (dir / "ours.wav").string() + "' -f s16le -ac 2 -ar 44100 -");
  ASSERT_EQ(read.status, 0);
  std::vector<int16_t> back(read.out.size() / 2);
  std::memcpy(back.data(), read.out.data(), back.size() * 2);
  EXPECT_EQ(back, pcm16_of(wav));
  EXPECT_EQ(run_command("ffprobe -v error -show_entries stream=channels,sample_rate -of csv=p=0 '" +
                        (dir / "ours.wav").string() + "'")
                .out,
            "44100,2\n");
}

TEST(ChooseAuditionWindow, Table) {
  struct Case {
    const char* what;
    std::vector<MillisSpan> spans;
    int64_t duration_ms;
    MillisSpan window;
  };
  // For 60000 ms the latest possible start is 60000 - 16000 = 44000 and the centred one is half of
  // that, 22000. A span of 20000 to 21000 offers starts 20000 and 21000 - 16000 = 5000; both cover
  // 1000 ms, and 20000 is nearer the centre. In the case won by coverage, start 1000 takes in 1000
  // + 6000 = 7000 ms. In the extreme case, subtracting 16000 from the span's end must not
  // overflow.
  const Case cases[] = {
      {"exactly 16 s", {}, 16000, {0, 16000}},
      {"one ms longer: slack 1, centre 0", {}, 16001, {0, 16000}},
      {"shorter: the whole programme", {{100, 200}}, 9000, {0, 9000}},
      {"empty", {}, 0, {0, 0}},
      {"negative", {}, -5, {0, 0}},
      {"no spans: centred", {}, 60000, {22000, 38000}},
      {"one span outside the centre", {{20000, 21000}}, 60000, {20000, 36000}},
      {"a span under the centre keeps it", {{25000, 26000}}, 60000, {22000, 38000}},
      // Starts 10000 and 34000 (from the second span's end) cover 1000 ms each,
      // 12000 from the centre each: the earlier wins.
      {"equally near: the earlier", {{10000, 11000}, {49000, 50000}}, 60000, {10000, 26000}},
      // Starts 5000 (the first span's start) and 25000 (ending at the second
      // span's end) cover 1000 ms each; 25000 is nearer the centre.
      {"equal coverage: the nearer", {{5000, 6000}, {40000, 41000}}, 60000, {25000, 41000}},
      {"the most coverage wins over nearness",
       {{1000, 2000}, {3000, 9000}, {50000, 52000}},
       60000,
       {1000, 17000}},
      {"a span end past the programme clamps to the slack",
       {{59000, 70000}},
       60000,
       {44000, 60000}},
      {"extreme span bounds",
       {{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1}},
       60000,
       {22000, 38000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_audition_window(c.spans, c.duration_ms), c.window) << c.what;
  }
}

int64_t summed_micros(const AuditionClip& clip) {
  // The type of the initial value is the type of the running sum. A plain 0 would add up in int,
  // which holds only about 2147 seconds of microseconds.
  return std::accumulate(
      clip.windows.begin(), clip.windows.end(), int64_t{0},
      [](int64_t sum, const AuditionWindow& w) { return sum + w.duration_micros; });
}

// The decoded samples the clip holds, from its header's data size.
int64_t clip_samples(const AuditionClip& clip) {
  // Offset 40 holds the data size in bytes; a mono 16-bit sample takes two of them.
  return u32_at(clip.wav, 40) / 2;
}

TEST(BuildAuditionWav, ShortSourceIsOneWindow) {
  const TempDir dir;
  const auto wav = make_media(dir, "33s.wav", "-f lavfi -i sine=sample_rate=16000:duration=33");
  const auto clip = build_audition_wav(wav, 0);
  ASSERT_TRUE(clip) << audio_range_error_text(clip.error());
  EXPECT_EQ(clip->sample_rate, 16000u);
  // A source of 33 s is still taken whole, so the one window starts at 0 and no snippets are cut.
  EXPECT_EQ(clip->windows, (std::vector<AuditionWindow>{{0, 33'000'000}}));
  EXPECT_EQ(clip_samples(*clip), 33 * 16000);
}

TEST(BuildAuditionWav, LongSourceIsTenWindows) {
  const TempDir dir;
  const auto wav = make_media(dir, "40s.wav", "-f lavfi -i sine=sample_rate=22050:duration=40");
  const auto clip = build_audition_wav(wav, 0);
  ASSERT_TRUE(clip) << audio_range_error_text(clip.error());
  // Ten snippets of 3 s are spread over the 40 s: the first starts at 2 s and the last at 37 s, so
  // it ends exactly with the source.
  ASSERT_EQ(clip->windows.size(), 10u);
  EXPECT_EQ(clip->windows.front(), (AuditionWindow{2'000'000, 3'000'000}));
  EXPECT_EQ(clip->windows.back(), (AuditionWindow{37'000'000, 3'000'000}));
  // Ties the reported windows to the audio actually stored: 480000 samples × 1000000 / 16000 =
  // 30000000 microseconds. The product is formed in 64 bits, since it is far beyond the range of
  // int.
  EXPECT_EQ(summed_micros(*clip), clip_samples(*clip) * 1'000'000 / 16000);
  EXPECT_EQ(clip_samples(*clip), 10 * 3 * 16000);
}

TEST(BuildAuditionWav, StereoAt48kIsMonoAt16k) {
  const TempDir dir;
  const auto wav = make_media(dir, "stereo.wav",
                              "-f lavfi -i sine=sample_rate=48000:duration=2 -ac 2 -c:a pcm_s16le");
  const auto clip = build_audition_wav(wav, 0);
  ASSERT_TRUE(clip) << audio_range_error_text(clip.error());
  EXPECT_EQ(u16_at(clip->wav, 22), 1u);
  EXPECT_EQ(u32_at(clip->wav, 24), 16000u);
  EXPECT_EQ(clip->windows, (std::vector<AuditionWindow>{{0, 2'000'000}}));
  // Two seconds at 16000 Hz, counted once although the source has two channels: the stereo pair is
  // mixed into one sample, not stored twice.
  EXPECT_EQ(clip_samples(*clip), 32000);
}

TEST(BuildAuditionWav, Failures) {
  const TempDir dir;
  const auto wav = make_media(dir, "tone.wav", "-f lavfi -i sine=duration=1");
  const auto video = make_media(dir, "silent.mp4", testing::test_video_args("64x48", "25"));
  struct Case {
    std::filesystem::path path;
    uint32_t stream_index;
    std::string text;
  };
  // A missing index and a stream that is not audio give the same kind of error. A file that does
  // not exist fails earlier, while the media index is built, hence the different prefix.
  const Case cases[] = {
      {wav, 3, "audio stream 3 not found in container"},
      {video, 0, "audio stream 0 not found in container"},
      {dir / "gone.wav", 0, "keyframe index error: ffmpeg demux error: No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto clip = build_audition_wav(c.path, c.stream_index);
    ASSERT_FALSE(clip) << c.path;
    EXPECT_EQ(audio_range_error_text(clip.error()), c.text);
  }
}

// ---- The A/B audition ------------------------------------------------------------------

TEST(LevelMatchPair, ScalesTheLouderSideOnlyWhenBothAreAudible) {
  struct Case {
    double la, lb;
    bool matched;
    float a_factor;  // what a's samples are multiplied by; b's stay
  };
  // A 6 dB difference gives the factor 10^(-6/20) = 10^-0.3 ≈ 0.501. A reading of -75 lies below
  // the -70 limit, and NaN fails a comparison with that limit, so neither pair may be touched.
  const Case cases[] = {
      {-20, -26, true, static_cast<float>(std::pow(10.0, -0.3))},
      {-20, -75, false, 1.0f},
      {-20, -20, true, 1.0f},
      {-20, std::numeric_limits<double>::quiet_NaN(), false, 1.0f},
  };
  for (const Case& c : cases) {
    // The sample values are powers of two, so multiplying them by a float factor adds no rounding
    // and the results can be compared exactly.
    PcmBuffer a{{0.5f, -0.25f}, 48000, 2};
    PcmBuffer b = a;
    std::vector<const PcmBuffer*> measured;
    const auto meter =
        [&](const PcmBuffer& buffer) -> std::expected<LoudnessReading, LoudnessGraphError> {
      // The buffer is recorded before the size is tested, so the first call sees size 1 and gets
      // la, and the second gets lb. The stored addresses then prove that a is measured before b,
      // each once, even when no scaling follows.
      measured.push_back(&buffer);
      return LoudnessReading{measured.size() == 1 ? c.la : c.lb, -1, 0};
    };
    EXPECT_EQ(level_match_pair(a, b, meter), c.matched) << c.la << " " << c.lb;
    EXPECT_EQ(measured, (std::vector<const PcmBuffer*>{&a, &b}));
    EXPECT_EQ(a.samples, (std::vector<float>{0.5f * c.a_factor, -0.25f * c.a_factor}));
    EXPECT_EQ(b.samples, (std::vector<float>{0.5f, -0.25f}));
  }
  // The quieter side first: b is the one brought down.
  PcmBuffer a{{0.5f}, 48000, 1};
  PcmBuffer b = a;
  int calls = 0;
  EXPECT_EQ(
      level_match_pair(a, b,
                       [&](const PcmBuffer&) -> std::expected<LoudnessReading, LoudnessGraphError> {
                         // b reads 20 dB louder than a, so its factor is 10^(-20/20) = 0.1 and its
                         // sample goes from 0.5 to 0.05.
                         return LoudnessReading{++calls == 1 ? -30.0 : -10.0, -1, 0};
                       }),
      true);
  EXPECT_EQ(a.samples, std::vector<float>{0.5f});
  EXPECT_EQ(b.samples, std::vector<float>{0.5f * 0.1f});
  const auto failing = [](const PcmBuffer&) -> std::expected<LoudnessReading, LoudnessGraphError> {
    return std::unexpected(LoudnessGraphError{MissingMeasurement{"lavfi.r128.I"}});
  };
  EXPECT_EQ(level_match_pair(a, b, failing),
            std::unexpected(LoudnessGraphError{MissingMeasurement{"lavfi.r128.I"}}));
}

TEST(SameLoudnessTarget, OnlyEqualTargetsAreLevelMatched) {
  // The two later custom cases each differ from this one in a single number, so a comparison that
  // ignored either number would fail.
  const LoudnessTarget custom = CustomLoudness{-16, -1};
  const struct {
    std::optional<LoudnessTarget> a, b;
    bool same;
  } cases[] = {
      {std::nullopt, std::nullopt, true},
      {PodcastLoudness{}, PodcastLoudness{}, true},
      {PodcastLoudness{}, YoutubeLoudness{}, false},
      {PodcastLoudness{}, std::nullopt, false},
      {custom, custom, true},
      {custom, CustomLoudness{-16, -2}, false},
      {custom, CustomLoudness{-17, -1}, false},
  };
  for (const auto& c : cases) {
    // The two flags are off on both sides, so the loudness target alone decides the outcome.
    EXPECT_EQ(same_loudness_target({c.a, false, false}, {c.b, false, false}), c.same);
  }
}

// The source's length and the window the audition took of it.
struct AuditionSource {
  // Must stay declared before media: members are initialised in declaration order, and the
  // constructor generates the media inside this directory.
  TempDir dir;
  std::filesystem::path media;
  AuditionSource(const std::string& args, const std::string& name = "talk.wav")
      : media(make_media(dir, name, args)) {}
  // Leaves the window, programme and loudness source unset, so the audition covers the centre of
  // the whole source and runs no analysis until a test sets a job.
  AuditionPlan plan(uint16_t channels) const {
    AuditionPlan plan;
    plan.source = media;
    plan.channels = channels;
    return plan;
  }
  // The side's WAV as ffprobe reads it: "rate,channels,duration".
  std::string probe(const std::string& base64, const std::string& name) const {
    // The text goes through a file because the base64 of several seconds of audio can exceed what
    // a command line accepts.
    dir.write(name + ".b64", base64);
    const auto decoded = run_command("base64 -d '" + (dir / (name + ".b64")).string() + "' > '" +
                                     (dir / (name + ".wav")).string() + "'");
    // ASSERT_EQ returns without a value and would not compile in a function that returns a string.
    // After a failed decode the probe therefore still runs, and its output then fails the caller's
    // comparison too.
    EXPECT_EQ(decoded.status, 0);
    return run_command(
               "ffprobe -v error -show_entries stream=sample_rate,channels,duration -of csv=p=0 '" +
               (dir / (name + ".wav")).string() + "'")
        .out;
  }
};

TEST(BuildAuditionClip, ATenSecondSourceIsAuditionedWholeInItsChannels) {
  for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
    // Ten seconds is below the 16-second window, so the excerpt is the complete source. The 44100
    // Hz input also shows that the render converts to 48000 Hz without changing the length.
    const AuditionSource source(
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -ac " +
        std::to_string(channels));
    ScanSink sink;
    const auto result = build_audition_clip(source.plan(channels), sink);
    ASSERT_TRUE(result) << result.error().cause.index();
    const AuditionPair& pair = result->pair;
    EXPECT_EQ(pair.start_ms, 0u);
    EXPECT_EQ(pair.end_ms, 10000u);
    EXPECT_EQ(pair.sample_rate, 48000u);
    EXPECT_EQ(pair.channels, channels);
    EXPECT_TRUE(pair.level_matched) << "two sides without targets";
    EXPECT_EQ(pair.loudness, std::nullopt);
    // With no treatment on either side, both must encode to identical bytes; level matching two
    // equal excerpts may not alter one of them.
    EXPECT_EQ(pair.a_wav_base64, pair.b_wav_base64);
    EXPECT_EQ(result->analysis, std::nullopt);
    const std::string expected = "48000," + std::to_string(channels) + ",10.000000\n";
    EXPECT_EQ(source.probe(pair.a_wav_base64, "a"), expected);
    EXPECT_EQ(source.probe(pair.b_wav_base64, "b"), expected);
  }
}

TEST(BuildAuditionClip, ALoudnessTargetTreatsItsSideAndIsReported) {
  const AuditionSource source(
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -af volume=-20dB");
  AuditionPlan plan = source.plan(1);
  plan.b.loudness = PodcastLoudness{};
  // The length in the job and the total given to the sink below are both the source's 4 s in
  // microseconds, which lets progress be reported as a fraction.
  plan.loudness =
      AudioAnalysisJob{audio_analysis_key(1, std::nullopt, source.media, std::nullopt), 4'000'000};
  std::vector<float> fractions;
  ScanSink sink = new_scan_sink(4'000'000, nullptr, [&](float f) { fractions.push_back(f); });
  const auto result = build_audition_clip(plan, sink);
  ASSERT_TRUE(result) << result.error().cause.index();
  ASSERT_TRUE(result->analysis);
  ASSERT_TRUE(result->analysis->analysis.loudness);
  EXPECT_EQ(result->analysis->key, std::get<AudioAnalysisJob>(plan.loudness).key);
  ASSERT_TRUE(result->pair.loudness);
  // The reported input level must come from the analysis of the programme, not from a new
  // measurement of the excerpt.
  EXPECT_EQ(result->pair.loudness->measured_input_lufs,
            result->analysis->analysis.loudness->integrated_lufs);
  EXPECT_FALSE(result->pair.level_matched) << "a target against none";
  EXPECT_NE(result->pair.a_wav_base64, result->pair.b_wav_base64);
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.back(), 1.0f);

  // The same reading held already: no measuring, the same pair.
  AuditionPlan known = plan;
  // Storing the finished analysis switches the variant from a job to a held reading, so the second
  // run skips measuring yet must return the same key and analysis for the cache.
  known.loudness = *result->analysis;
  std::vector<float> none;
  ScanSink quiet = new_scan_sink(0, nullptr, [&](float f) { none.push_back(f); });
  const auto again = build_audition_clip(known, quiet);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pair, result->pair);
  EXPECT_EQ(again->analysis, result->analysis);
  EXPECT_TRUE(none.empty()) << "a sink without a total reports nothing";
}

TEST(BuildAuditionClip, TheCancelFlagIsWatchedInTheAnalysisAndBeforeTheRender) {
  const AuditionSource source("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4");
  AuditionPlan measuring = source.plan(1);
  measuring.a.loudness = PodcastLoudness{};
  measuring.loudness =
      AudioAnalysisJob{audio_analysis_key(1, std::nullopt, source.media, std::nullopt), 4'000'000};
  const CancelFlag flag = std::make_shared<std::atomic<bool>>(false);
  // Raised while the analysis reads the programme.
  ScanSink during = new_scan_sink(4'000'000, flag, [&](float) { flag->store(true); });
  const auto in_analysis = build_audition_clip(measuring, during);
  ASSERT_FALSE(in_analysis);
  EXPECT_EQ(in_analysis.error(), (AuditionError{ProgrammeAnalysisError{Cancelled{}}}));

  // Relies on the flag still being raised from the run above. This plan has no loudness job, so
  // the check before the render is the first to see it, and the error is a bare Cancelled.
  ScanSink raised = new_scan_sink(0, flag, nullptr);
  const auto before_render = build_audition_clip(source.plan(1), raised);
  ASSERT_FALSE(before_render);
  EXPECT_EQ(before_render.error(), AuditionError{Cancelled{}});
}

TEST(BuildAuditionClip, SidesWithTheSameCleanupShareOneRun) {
  const AuditionSource source("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2");
  // When the sides differ in room_echo their cleanups are no longer the same, so one result cannot
  // serve both and two runs are needed.
  const struct {
    bool b_room_echo;
    uint64_t runs;
  } cases[] = {{false, 1}, {true, 2}};
  for (const auto& c : cases) {
    AuditionPlan plan = source.plan(1);
    // Cleanup is refused without speech spans, so they must be set here even though the source is
    // a plain tone.
    plan.speech_spans = std::vector<SpeechInterval>{{0.5f, 1.5f}};
    plan.a.cleanup = true;
    plan.b.cleanup = true;
    plan.b.room_echo = c.b_room_echo;
    ScanSink sink;
    // The counter may already have been raised by earlier tests, so the difference is compared,
    // not its absolute value.
    const uint64_t before = noise_suppressors_created();
    const auto result = build_audition_clip(plan, sink);
    ASSERT_TRUE(result) << result.error().cause.index();
    EXPECT_EQ(noise_suppressors_created() - before, c.runs) << "one suppressor per mono run";
    EXPECT_TRUE(result->pair.level_matched);
  }
}

TEST(BuildAuditionClip, Refusals) {
  const AuditionSource source("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2");
  const auto refusal = [&](const AuditionPlan& plan) {
    ScanSink sink;
    auto result = build_audition_clip(plan, sink);
    EXPECT_FALSE(result);
    // Calling error() on a result that holds a value is undefined, so an unexpected success
    // returns a default error; the EXPECT above has already recorded the failure.
    return result ? AuditionError{} : result.error();
  };
  AuditionPlan plan = source.plan(1);
  plan.window = MillisSpan{500, 500};
  EXPECT_EQ(refusal(plan),
            (AuditionError{AuditionFailure{AuditionFailureCode::InvalidCommand,
                                           "the programme is empty: there is nothing to play"}}));
  plan.window = MillisSpan{-5, 500};
  // The negative start is rejected when it is turned into a rational time, before any check for an
  // empty window, so the error carries the offending -5.
  EXPECT_EQ(refusal(plan),
            (AuditionError{RationalError{RationalErrorKind::NegativeNumerator, -5}}));
  plan.window = MillisSpan{5000, 6000};
  EXPECT_EQ(refusal(plan),
            (AuditionError{AuditionFailure{AuditionFailureCode::InvalidCommand,
                                           "the programme is empty: there is nothing to play"}}))
      << "a window past the programme";
  // The window has to be cleared first, or its refusal would hide the one for cleanup that is
  // tested next.
  plan.window.reset();
  plan.a.cleanup = true;
  EXPECT_EQ(refusal(plan),
            (AuditionError{AuditionFailure{AuditionFailureCode::InvalidCommand,
                                           "audio cleanup could not run for this excerpt"}}))
      << "no speech spans";
  AuditionPlan gone = source.plan(1);
  gone.source = source.dir / "gone.wav";
  // Checks the kind of error but not its text: the audition has to read the source's length, and
  // that fails for a file that was never written.
  EXPECT_TRUE(std::holds_alternative<MediaIndexError>(refusal(gone).cause));
}

}  // namespace
}  // namespace vc
