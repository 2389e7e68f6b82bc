// The built-in recogniser beside Debian's pocketsphinx_continuous on the
// same minute of espeak-ng speech, in the same run; each reports its
// real-time factor (seconds of work per second of audio). And the decode of
// an hour of AAC into the transcription's temporary file beside the ffmpeg
// command writing the same 16 kHz mono floats.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>

#include "core/transcribe/pcm_feed.h"
#include "core/transcribe/speech_library.h"
#include "core/transcribe/speech_testing.h"

namespace vc {
namespace {

constexpr std::string_view kSentences[] = {
    "the committee met on tuesday to discuss the budget for next year",
    "please call me tomorrow morning before nine o'clock",
    "we walked along the river and watched the boats go by",
    "the recording starts with a short introduction from the host",
};

// Members are initialised in declaration order, so dir must stay above wav, whose path is built
// from it.
struct SpeechMinute {
  testing::TempDir dir;
  std::filesystem::path wav = dir / "minute16k.wav";
  std::vector<float> samples;

  SpeechMinute() {
    std::string text;
    // 14 rounds of the four sentences give 56. The ffmpeg command below only cuts at 60 s and does
    // not pad, so the text has to be long enough to fill a minute.
    for (int i = 0; i < 14; ++i) {
      for (const std::string_view sentence : kSentences) text += fmt::format("{}. ", sentence);
    }
    const std::filesystem::path spoken = testing::speak_to_wav(dir, "minute.wav", text);
    // Both recognisers get the same 16 kHz mono file, trimmed to 60 s.
    testing::run_command("ffmpeg -v error -nostdin -y -i '" + spoken.string() +
                         "' -t 60 -ac 1 -ar 16000 '" + wav.string() + "'");
    // Read back from the trimmed file, so the in-process recogniser gets the same samples as the
    // command.
    samples = testing::samples_16k_mono(wav);
  }
  // Counted from the samples, not assumed: 960,000 at 16 kHz are 60 s, and shorter speech would
  // still give a true real-time factor.
  double seconds() const { return static_cast<double>(samples.size()) / 16000.0; }
};

// Built on the first call and shared by both recognisers' benchmarks. Each calls it before taking
// its start time, so making the speech stays out of the figures.
const SpeechMinute& speech_minute() {
  static const SpeechMinute minute;
  return minute;
}

// Seconds of work per second of audio, over the whole loop.
void report_real_time_factor(benchmark::State& state, double audio_seconds,
                             std::chrono::steady_clock::time_point started) {
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
  // Two passes over 60 s of audio that take 30 s in all give 30 / (60 * 2) = 0.25; below 1 is
  // faster than real time.
  state.counters["rtf"] = spent.count() / (audio_seconds * static_cast<double>(state.iterations()));
}

void BM_BuiltinSessionMinuteOfSpeech(benchmark::State& state) {
  const SpeechMinute& minute = speech_minute();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Opened anew on each pass, as the command it is compared with also starts afresh each time;
    // both factors therefore include set-up.
    auto session =
        open_asr_session(builtin_speech_library(), model_file_path({}, ModelId::PocketsphinxEnUs));
    if (!session) {
      state.SkipWithError(transcribe_error_text(session.error()).c_str());
      // SkipWithError does not leave the loop by itself, and the lines below would use a session
      // that is not there.
      break;
    }
    auto segments = session->transcribe_chunked(minute.samples, std::nullopt, nullptr);
    benchmark::DoNotOptimize(segments);
  }
  report_real_time_factor(state, minute.seconds(), started);
}
BENCHMARK(BM_BuiltinSessionMinuteOfSpeech)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_PocketsphinxContinuousMinuteOfSpeech(benchmark::State& state) {
  const SpeechMinute& minute = speech_minute();
  const std::string command =
      "pocketsphinx_continuous -infile '" + minute.wav.string() + "' -logfn /dev/null > /dev/null";
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) {
      state.SkipWithError("pocketsphinx_continuous failed");
      break;
    }
  }
  report_real_time_factor(state, minute.seconds(), started);
}
// Wall time is needed here because the recognition runs in a child process, whose CPU time is not
// counted as this thread's.
BENCHMARK(BM_PocketsphinxContinuousMinuteOfSpeech)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// Only ten minutes are encoded; -stream_loop 5 then repeats them five more times and -c copy joins
// them without encoding again: 6 * 600 s = 3,600 s.
struct HourOfAac {
  testing::TempDir dir;
  std::filesystem::path ten_minutes = dir / "ten.m4a";
  std::filesystem::path hour = dir / "hour.m4a";
  HourOfAac() {
    const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
    testing::run_command(ffmpeg +
                         "-f lavfi -i \"aevalsrc=0.3*sin(2*PI*(200+100*sin(t))*t):s=48000:d=600\" "
                         "-c:a aac -b:a 96k '" +
                         ten_minutes.string() + "'");
    testing::run_command(ffmpeg + "-stream_loop 5 -i '" + ten_minutes.string() + "' -c copy '" +
                         hour.string() + "'");
  }
};

const HourOfAac& hour_of_aac() {
  static const HourOfAac media;
  return media;
}

void BM_LoadAudioForTranscriptionHourAac(benchmark::State& state) {
  const HourOfAac& media = hour_of_aac();
  for (auto _ : state) {
    ScanSink sink;
    // The feed lives for one pass, so each pass loads the whole hour again.
    auto feed = load_audio_for_transcription(media.hour, {std::nullopt, 16000, 1}, sink);
    if (!feed) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(feed->samples().size());
  }
}
BENCHMARK(BM_LoadAudioForTranscriptionHourAac)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_FfmpegToF32HourAac(benchmark::State& state) {
  const HourOfAac& media = hour_of_aac();
  const std::string out = (media.dir / "hour.f32").string();
  // All passes write the same file. -y lets ffmpeg replace it; with -nostdin it could not ask and
  // would fail from the second pass on.
  const std::string command = "ffmpeg -v error -nostdin -y -i '" + media.hour.string() +
                              "' -ac 1 -ar 16000 -f f32le '" + out + "'";
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
  }
}
BENCHMARK(BM_FfmpegToF32HourAac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace vc
