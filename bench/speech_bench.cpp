// The built-in recogniser beside Debian's pocketsphinx_continuous on the
// same minute of espeak-ng speech, in the same run; each reports its
// real-time factor (seconds of work per second of audio).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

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

struct SpeechMinute {
  testing::TempDir dir;
  std::filesystem::path wav = dir / "minute16k.wav";
  std::vector<float> samples;

  SpeechMinute() {
    std::string text;
    for (int i = 0; i < 14; ++i) {
      for (const std::string_view sentence : kSentences) text += fmt::format("{}. ", sentence);
    }
    const std::filesystem::path spoken = testing::speak_to_wav(dir, "minute.wav", text);
    // Both recognisers get the same 16 kHz mono file, trimmed to 60 s.
    testing::run_command("ffmpeg -v error -nostdin -y -i '" + spoken.string() +
                         "' -t 60 -ac 1 -ar 16000 '" + wav.string() + "'");
    samples = testing::samples_16k_mono(wav);
  }
  double seconds() const { return static_cast<double>(samples.size()) / 16000.0; }
};

const SpeechMinute& speech_minute() {
  static const SpeechMinute minute;
  return minute;
}

void report_real_time_factor(benchmark::State& state, double audio_seconds) {
  state.counters["rtf"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * audio_seconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BuiltinSessionMinuteOfSpeech(benchmark::State& state) {
  const SpeechMinute& minute = speech_minute();
  for (auto _ : state) {
    auto session =
        open_asr_session(builtin_speech_library(), model_file_path({}, ModelId::PocketsphinxEnUs));
    if (!session) {
      state.SkipWithError(transcribe_error_text(session.error()).c_str());
      break;
    }
    auto segments = session->transcribe_chunked(minute.samples, std::nullopt, nullptr);
    benchmark::DoNotOptimize(segments);
  }
  report_real_time_factor(state, minute.seconds());
}
BENCHMARK(BM_BuiltinSessionMinuteOfSpeech)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_PocketsphinxContinuousMinuteOfSpeech(benchmark::State& state) {
  const SpeechMinute& minute = speech_minute();
  const std::string command =
      "pocketsphinx_continuous -infile '" + minute.wav.string() + "' -logfn /dev/null > /dev/null";
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) {
      state.SkipWithError("pocketsphinx_continuous failed");
      break;
    }
  }
  report_real_time_factor(state, minute.seconds());
}
BENCHMARK(BM_PocketsphinxContinuousMinuteOfSpeech)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace vc
