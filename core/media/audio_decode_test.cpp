/*
 * Checks range and whole-stream audio decoding, mainly against two references: generated files
 * whose sample values encode their own sample number, and full decodes made by the media command.
 * Each test builds its files in its own temporary directory, takes a media index of them where a
 * range decode needs one, and compares counts, positions and formats. The first tests cover
 * rounding, seeking, failures and early stops of range decodes. The later ones cover streams that
 * start late, damaged packets and the ready-made sinks.
 */
#include "core/media/audio_decode.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "core/base/unique_fd.h"
#include "core/media/media_open.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::TempDir;

// The command's own decode of a file, as f32le with the extra arguments.
std::vector<float> command_decode(const TempDir& dir, const std::filesystem::path& file,
                                  const std::string& args) {
  // The output keeps the source's full file name, so a.mp4, a.webm and a.mp3 in one directory give
  // a.mp4.f32, a.webm.f32 and a.mp3.f32 and do not overwrite each other.
  const std::filesystem::path out = make_media(dir, file.filename().string() + ".f32",
                                               "-i '" + file.string() + "' " + args + " -f f32le");
  return testing::read_floats(out);
}

// Sample n of this file holds n / 2^20, exact in 32-bit floats.
std::filesystem::path numbered_wav(const TempDir& dir, int rate, const char* extra = "",
                                   const char* name = "numbers.wav") {
  // Float PCM stores the values without rounding them to integers, which would lose the numbering.
  // The extra text follows the codec, so FFmpeg reads it as output options: it can shift
  // timestamps while the sample values stay as they are.
  return make_media(dir, name,
                    "-f lavfi -i \"aevalsrc=n/1048576:s=" + std::to_string(rate) +
                        ":d=1\" -c:a pcm_f32le " + extra);
}

using testing::index_of;
using testing::number_of;
// The default spec keeps the source's rate and gives mono, so on a numbered file the values come
// back without resampling and can be read as sample numbers.
std::expected<DecodedAudio, AudioRangeError> range(const std::filesystem::path& path,
                                                   const MediaIndex& index, Rational start,
                                                   Rational end, AudioDecodeSpec spec = {}) {
  return decode_audio_range_into_buffer(path, index, start, end, spec);
}

TEST(AudioRangeDecode, TheFirstSampleIsNumberFloorStartTimesRate) {
  const TempDir dir;
  const std::filesystem::path wav = numbered_wav(dir, 8000);
  const MediaIndex index = index_of(wav);
  ASSERT_FALSE(index.audio_packets.empty());
  // Some starts fall between two samples at 8000 Hz: 1/3 s is 2666.67 and must begin at sample
  // 2666, and 12345/16000 s is 6172.5 and must begin at 6172. With 9/10 the range ends exactly at
  // the end of the file.
  const Rational starts[] = {{0, 1}, {1, 3}, {1, 2}, {7, 10}, {12345, 16000}, {9, 10}};
  for (const Rational& start : starts) {
    // Adding 1/10 in whole numbers keeps the end exact: 1/3 becomes 13/30, which is sample
    // 3466.67, so that range runs from 2666 up to 3466 and holds 800 samples.
    const Rational end = rational_reduce(start.num * 10 + start.den, start.den * 10);  // + 0.1 s
    const auto decoded = range(wav, index, start, end);
    ASSERT_TRUE(decoded) << audio_range_error_text(decoded.error());
    // Integer division drops the fraction, which is the floor here because no start is negative.
    // Both ends are floored on their own and then subtracted; flooring the length instead could
    // differ by one sample.
    const int64_t first = start.num * 8000 / start.den;
    const int64_t wanted = end.num * 8000 / end.den - first;
    ASSERT_EQ(static_cast<int64_t>(decoded->samples.size()), wanted)
        << start.num << "/" << start.den;
    for (int64_t i = 0; i < wanted; ++i) {
      ASSERT_EQ(number_of(decoded->samples[static_cast<size_t>(i)]), first + i);
    }
    EXPECT_EQ(decoded->decoded.format, (DecodedAudioFormat{8000, 1}));
  }
}

TEST(AudioRangeDecode, RandomRangesEqualTheCommandsFullDecode) {
  const TempDir dir;
  struct Source {
    const char* name;
    const char* args;
    int64_t frame;  // samples the decoder needs past the seek point to settle
  };
  // Opus's prediction state converges over many frames after a seek.
  const Source sources[] = {
      {"a.mp4", "-c:a aac", 1024},
      {"a.webm", "-c:a libopus", 12000},
      {"a.mp3", "-c:a libmp3lame", 3 * 1152},  // its bit reservoir spans frames
  };
  // The fixed seed gives the same random sequence on each run, so a range that fails can be met
  // again.
  std::mt19937 random(7);
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    const std::filesystem::path file = make_media(
        dir, source.name,
        // A chirp, so that a range shifted by whole periods cannot pass as a
        // sine's would (noise would not do: AAC codes it as random noise).
        std::string("-f lavfi -i \"aevalsrc=0.3*sin(2*PI*(200*t+300*t*t)):s=48000:d=1\" ") +
            source.args);
    // The reference is mono, like the range decodes below, and stays at 48000 Hz, so samples can
    // be compared one to one once the two origins are lined up.
    const std::vector<float> full = command_decode(dir, file, "-ac 1");
    const MediaIndex index = index_of(file);
    const int64_t rate = 48000;
    // The command's first sample lies at the stream's start time (MP3's
    // encoder delay puts it at 1105 samples), where the decodes put it too.
    int64_t origin = 0;
    {
      auto input = open_input_with_probe_limits(file);
      ASSERT_TRUE(input);
      const AVStream& stream = *(*input)->streams[0];
      if (stream.start_time != AV_NOPTS_VALUE && stream.start_time > 0) {
        // The start time counts time-base units, so it is scaled to samples, multiplying first and
        // dividing last to keep the fraction until the end. For example, 324870 units of
        // 1/14112000 s give sample 1105.
        origin = stream.start_time * rate * stream.time_base.num / stream.time_base.den;
      }
    }
    // The bounds stop at 0.9 s of a one-second file, so the ranges lie inside the audio and the
    // exact sample count can be demanded.
    std::uniform_int_distribution<int64_t> micros(0, 900000);
    for (int n = 0; n < 50; ++n) {
      int64_t a = micros(random), b = micros(random);
      // Equal bounds are an empty range, which the decode refuses with an error, so such a draw is
      // passed over.
      if (a == b) continue;
      const Rational start = rational_reduce(std::min(a, b), 1000000);
      const Rational end = rational_reduce(std::max(a, b), 1000000);
      const auto decoded = range(file, index, start, end);
      ASSERT_TRUE(decoded) << audio_range_error_text(decoded.error());
      const int64_t first = start.num * rate / start.den;
      const int64_t wanted = end.num * rate / end.den - first;
      ASSERT_EQ(static_cast<int64_t>(decoded->samples.size()), wanted);
      std::optional<Rational> seek;
      // Finds the point a seek is expected to land on: the last indexed packet not after the
      // start. The loop runs to the end and keeps the latest match, so it relies on the entries
      // being in ascending order.
      for (const Rational& t : index.audio_packets) {
        if (t <= start) seek = t;
      }
      // Samples before this point may still carry decoder state that the seek has lost. In the
      // Opus file a seek to 1/2 s gives 24000 + 12000 = 36000, so a range that ends before sample
      // 36000 has its length checked but none of its values.
      const int64_t settled = (seek ? seek->num * rate / seek->den : 0) + source.frame;
      for (int64_t i = 0; i < wanted; ++i) {
        const int64_t at = first + i;
        // Left out are samples that are still settling, samples before the stream's start and
        // samples past the end of the reference. The last two conditions also keep the index at -
        // origin inside the reference.
        if (at < settled || at < origin || at - origin >= static_cast<int64_t>(full.size())) {
          continue;
        }
        ASSERT_NEAR(decoded->samples[static_cast<size_t>(i)],
                    full[static_cast<size_t>(at - origin)], 1e-3)
            << "range " << a << ".." << b << " sample " << at;
      }
    }
  }
}

TEST(AudioRangeDecode, EdgeCases) {
  const TempDir dir;
  const std::filesystem::path wav = numbered_wav(dir, 8000);
  const std::filesystem::path silent =
      make_media(dir, "v.mp4", testing::test_video_args("32x32", "5"));
  const MediaIndex index = index_of(wav);
  const Rational half{1, 2};
  const Rational sixth{6, 10};
  struct Case {
    const char* name;
    std::filesystem::path path;
    MediaIndex index;
    Rational start, end;
    AudioDecodeSpec spec;
    std::string outcome;  // the error text, or "<first number> x <count> / <channels>"
    int sink_calls_at_most = 1000;
  };
  // At 8000 Hz, 1/2 s is sample 4000 and 6/10 s is 4800, hence 800 samples. The range from 1/16001
  // to 1/16000 floors to 0 at both ends and holds nothing. From 9/10 s to 2 s would be 8800
  // samples, but the file ends after 8000, which leaves 7200 to 7999. The first two cases name a
  // missing file, so getting the range error shows that the bounds are checked before opening.
  const Case cases[] = {
      {"start equal to end fails before opening",
       dir / "missing.wav",
       {},
       half,
       half,
       {},
       "start must be strictly less than end"},
      {"start after end fails before opening",
       dir / "missing.wav",
       {},
       sixth,
       half,
       {},
       "start must be strictly less than end"},
      {"a range below one sample calls no sink", wav, index, {1, 16001}, {1, 16000}, {}, "none", 0},
      {"empty index lists seek to 0", wav, {}, half, sixth, {}, "4000 x 800 / 1"},
      {"audio entries after the start fall back to the keyframes",
       wav,
       MediaIndex{{Rational{1, 4}}, {Rational{9, 10}}, Rational{1, 1}},
       half,
       sixth,
       {},
       "4000 x 800 / 1"},
      {"channels 0 give mono",
       wav,
       index,
       half,
       sixth,
       {std::nullopt, std::nullopt, 0},
       "4000 x 800 / 1"},
      {"two channels", wav, index, half, sixth, {std::nullopt, std::nullopt, 2}, "both x 800 / 2"},
      {"a range past the end gives the samples up to the end",
       wav,
       index,
       {9, 10},
       {2, 1},
       {},
       "7200 x 800 / 1"},
      {"a bad stream index",
       wav,
       index,
       half,
       sixth,
       {3, std::nullopt, 1},
       "audio stream 3 not found in container"},
      {"a file without audio", silent, {}, half, sixth, {}, "no audio stream in container"},
      {"a missing file",
       dir / "missing.wav",
       {},
       half,
       sixth,
       {},
       "ffmpeg error: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> samples;
    int calls = 0;
    const auto decoded = decode_audio_range(
        c.path, c.index, c.start, c.end, c.spec, [&](std::span<const float> chunk) {
          // Calls are counted apart from samples, because a call with an empty chunk would
          // otherwise go unnoticed in the case that allows no calls.
          ++calls;
          samples.insert(samples.end(), chunk.begin(), chunk.end());
          return true;
        });
    std::string outcome;
    // Boils each result down to one text, so that errors, empty results and sample counts can
    // share one column of the table.
    if (!decoded) {
      outcome = audio_range_error_text(decoded.error());
    } else if (samples.empty()) {
      outcome = "none";
    } else if (decoded->format.channels == 1) {
      outcome =
          std::to_string(number_of(samples[0])) + " x " + std::to_string(samples.size()) + " / 1";
      for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(number_of(samples[i]), number_of(samples[0]) + static_cast<int64_t>(i));
      }
    } else {  // the mono source mixed to both sides
      outcome = "both x " + std::to_string(samples.size() / 2) + " / 2";
      for (size_t i = 0; i < samples.size(); i += 2) ASSERT_EQ(samples[i], samples[i + 1]);
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_LE(calls, c.sink_calls_at_most);
  }
}

TEST(AudioRangeDecode, ASinkThatAnswersStopEndsTheDecode) {
  const TempDir dir;
  const std::filesystem::path wav = numbered_wav(dir, 8000);
  int calls = 0;
  const auto decoded =
      decode_audio_range(wav, index_of(wav), {0, 1}, {1, 1}, {}, [&](std::span<const float>) {
        // The answer false on the first chunk must leave the count at 1, and the decode still
        // returns a result, not an error.
        ++calls;
        return false;
      });
  ASSERT_TRUE(decoded);
  EXPECT_EQ(calls, 1);
}

TEST(AudioDecode, OneOriginForAStreamThatStartsLate) {
  // The stream's first sample is at 2 s: the range decode, the index and the
  // whole-stream decode all put it there.
  const TempDir dir;
  // The offset moves the timestamps by 2 s and leaves the values alone, so the sample that plays
  // at 2 s still holds number 0.
  const std::filesystem::path mkv = numbered_wav(dir, 8000, "-output_ts_offset 2", "late.mkv");
  const MediaIndex index = index_of(mkv);
  ASSERT_FALSE(index.audio_packets.empty());
  EXPECT_EQ(index.audio_packets.front(), rational_whole(2));

  // 21/10 s is 0.1 s after the stream's start, so the first value is number 0.1 × 8000 = 800,
  // although by time it is sample 16800.
  const auto ranged = range(mkv, index, {21, 10}, {22, 10});
  ASSERT_TRUE(ranged);
  ASSERT_EQ(ranged->samples.size(), 800u);
  EXPECT_EQ(number_of(ranged->samples[0]), 800);

  std::vector<float> whole;
  ASSERT_TRUE(decode_audio_stream(mkv, {}, [&](std::span<const float> values) {
    whole.insert(whole.end(), values.begin(), values.end());
    return true;
  }));
  // Two seconds of silence make 16000 zeros ahead of the 8000 real samples, so number 800 sits at
  // index 16800. The silence is checked at index 15999 because index 16000 would prove nothing:
  // sample 0 is zero as well.
  ASSERT_EQ(whole.size(), 16000u + 8000u);
  EXPECT_EQ(whole[15999], 0.0f);
  EXPECT_EQ(number_of(whole[16000 + 800]), 800);
  EXPECT_EQ(whole[16800], ranged->samples[0]);
}

TEST(AudioDecode, ACorruptPacketIsSkippedAndCounted) {
  const TempDir dir;
  const std::filesystem::path mp4 =
      make_media(dir, "a.mp4", "-f lavfi -i sine=sample_rate=48000:duration=1 -c:a aac");
  std::string bytes;
  {
    std::ifstream in(mp4, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Overwriting in place keeps the file's length, so the byte offsets stored in the container
  // still point at their packets.
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), 16, '\xff');
  const std::filesystem::path bad = dir.write("bad.mp4", bytes);
  size_t values = 0;
  const auto decoded = decode_audio_stream(bad, {}, [&](std::span<const float> chunk) {
    values += chunk.size();
    return true;
  });
  ASSERT_TRUE(decoded) << audio_stream_error_text(decoded.error());
  EXPECT_GT(decoded->skipped_packets, 0u);
  // The full second is 48000 values and an AAC packet usually holds 1024 per channel, so this
  // bound leaves room for a few lost packets.
  EXPECT_GT(values, 40000u);  // the rest of the second decodes
  const auto ranged = range(bad, index_of(bad), {0, 1}, {1, 1});
  ASSERT_TRUE(ranged) << audio_range_error_text(ranged.error());
  EXPECT_GT(ranged->decoded.skipped_packets, 0u);
}

TEST(AudioStreamDecode, ForAsrEqualsTheCommandAt16kMono) {
  const TempDir dir;
  const std::filesystem::path mp4 =
      make_media(dir, "talk.mp4",
                 "-f lavfi -i sine=frequency=300:sample_rate=48000:duration=1 -ac 2 -c:a aac");
  const std::vector<float> expected = command_decode(dir, mp4, "-ac 1 -ar 16000");
  const std::filesystem::path feed = dir / "feed.f32";
  const UniqueFd out(::open(feed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(out);
  std::vector<float> fractions;
  ScanSink scan = new_scan_sink(1000000, nullptr, [&](float f) { fractions.push_back(f); });
  const auto decoded =
      decode_audio_stream_for_asr(mp4, {std::nullopt, 16000, 1}, out.get(), feed, scan);
  ASSERT_TRUE(decoded) << audio_stream_error_text(decoded.error());
  EXPECT_FALSE(decoded->write_error);
  EXPECT_EQ(decoded->decoded.format, (DecodedAudioFormat{16000, 1}));
  // The descriptor is still open here. Reading the file back works because the decode flushes its
  // buffer before it returns.
  const std::vector<float> written = testing::read_floats(feed);
  EXPECT_EQ(decoded->values_written, written.size());
  ASSERT_EQ(written.size(), expected.size());
  for (size_t i = 0; i < written.size(); ++i) ASSERT_NEAR(written[i], expected[i], 1e-6) << i;
  EXPECT_FALSE(fractions.empty());
  EXPECT_LT(fractions.back(), 1.0f);
}

TEST(AudioStreamDecode, ForAsrWithoutARateReportsNoProgressButStopsWhenCancelled) {
  const TempDir dir;
  const std::filesystem::path wav = numbered_wav(dir, 8000);
  const UniqueFd out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::vector<float> fractions;
  // The flag is true from the start, so the scan is cancelled before the decode begins. The checks
  // below still expect a first piece to be written, and no progress, since the spec has no rate.
  ScanSink scan = new_scan_sink(1000000, std::make_shared<std::atomic<bool>>(true),
                                [&](float f) { fractions.push_back(f); });
  const auto decoded = decode_audio_stream_for_asr(wav, {}, out.get(), "null", scan);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(fractions.empty());
  EXPECT_EQ(scan.processed_micros, 0);
  EXPECT_GT(decoded->values_written, 0u);
  EXPECT_LT(decoded->values_written, 8000u);  // stopped after the first frame

  // A write that fails is held for the caller and stops the decode.
  ScanSink inert;
  // Writing to a descriptor opened only for reading fails with EBADF, error 9 on Linux. The name
  // passed in differs from the file behind the descriptor, which shows that the message uses the
  // given name.
  const UniqueFd read_only(::open(wav.c_str(), O_RDONLY | O_CLOEXEC));
  const auto failed = decode_audio_stream_for_asr(wav, {}, read_only.get(), "feed.f32", inert);
  ASSERT_TRUE(failed);
  ASSERT_TRUE(failed->write_error);
  EXPECT_EQ(failed->write_error->message,
            "could not write feed.f32: Bad file descriptor (os error 9)");
}

TEST(AudioStreamDecode, ForAnalysisIsCappedAtItsLimit) {
  const TempDir dir;
  const std::filesystem::path wav = numbered_wav(dir, 8000);
  struct Case {
    double duration;
    size_t values;
  };
  // At 8000 Hz, 0.25 s caps the result at 2000 values; 5 s would allow 40000, but the file ends
  // after 8000. Zero and negative durations both give an empty result, not an error.
  for (const Case& c : {Case{0.0, 0}, Case{-1.0, 0}, Case{0.25, 2000}, Case{5.0, 8000}}) {
    const auto decoded = decode_audio_stream_for_analysis(wav, {}, c.duration);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->samples.size(), c.values) << c.duration;
  }
  // The cap follows the output format, not the source's: 4000 × 0.25 = 1000 sample frames, times 2
  // channels, is 2000 values.
  const auto stereo = decode_audio_stream_for_analysis(wav, {std::nullopt, 4000, 2}, 0.25);
  ASSERT_TRUE(stereo);
  EXPECT_EQ(stereo->samples.size(), 2000u);
  EXPECT_EQ(stereo->decoded.format, (DecodedAudioFormat{4000, 2}));
  EXPECT_EQ(audio_stream_error_text(
                decode_audio_stream_for_analysis(dir / "missing.wav", {}, 1.0).error()),
            "ffmpeg decode error: No such file or directory");
}

TEST(AudioStreamDecode, PeaksReactionsAndCounting) {
  const TempDir dir;
  const std::filesystem::path wav =
      make_media(dir, "tone.wav",
                 "-f lavfi -i sine=frequency=500:sample_rate=16000:duration=0.55 -c:a pcm_s16le");
  // 0.55 s at 16000 Hz is 8800 samples, so each of the 8 buckets covers 1100. One period of the
  // 500 Hz tone is 32 samples, so a bucket spans many periods and its peak comes close to the full
  // amplitude.
  PeakBuckets peaks = new_peak_buckets(8800, 8);
  std::vector<size_t> handed;
  // The spec used below names no rate, so the 16000 for progress is given here and matches the
  // file's own rate.
  PeakScan scan{&peaks, 16000, 3,
                [&](std::span<const float> p, float) { handed.push_back(p.size()); }};
  ScanSink sink;
  ASSERT_TRUE(decode_audio_stream_into_peaks(wav, {}, scan, true, sink));
  ASSERT_GE(handed.size(), 2u);  // each time at least 3 more buckets have closed
  EXPECT_GE(handed[0], 3u);
  EXPECT_GE(handed[1], handed[0] + 3);
  // The move uses up these buckets, so the second decode needs new ones, and scan.peaks must point
  // at them before it runs.
  const std::vector<float> finished = push_clamped_peaks(std::move(peaks));
  ASSERT_EQ(finished.size(), 8u);
  for (float peak : finished) EXPECT_NEAR(peak, 0.125f, 0.01f);  // the sine's amplitude is 1/8

  PeakBuckets again = new_peak_buckets(8800, 8);
  handed.clear();
  scan.peaks = &again;
  ASSERT_TRUE(decode_audio_stream_into_peaks(wav, {}, scan, false, sink));
  EXPECT_TRUE(handed.empty());  // earlier peaks are shown

  uint64_t counted = 0;
  // An empty PeakScan has no buckets, so this decode only counts.
  ASSERT_TRUE(decode_audio_stream_counting_samples(wav, {}, counted, PeakScan{}, sink));
  EXPECT_EQ(counted, 8800u);

  std::vector<float> envelope;
  ASSERT_TRUE(decode_audio_stream_for_reactions(wav, {}, envelope, sink));
  ASSERT_EQ(envelope.size(), 2u);  // 8800 values: two windows of 4000
  // A sine's rms is its amplitude over √2: 0.125 / 1.414 = 0.0884, or about -21.07 dB. A window of
  // 4000 samples holds exactly 125 periods, so no cut period disturbs the level.
  EXPECT_NEAR(envelope[0], 20 * std::log10(0.125 / std::sqrt(2.0)), 0.1);
}

}  // namespace
}  // namespace vc
