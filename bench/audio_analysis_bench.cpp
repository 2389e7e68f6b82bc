// analyzeAudio over a 10-minute programme of 48 kHz stereo cut 200 times from
// a 12-minute source, beside the ffmpeg command measuring 10 minutes of the same
// file in the same run. The analysis reads the programme once for its four
// readings; the goal is at most 1.5× the command's time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "bench/source_project.h"

namespace vc {
namespace {

constexpr int kCuts = 200;
constexpr double kSourceSeconds = 720;
constexpr double kProgrammeSeconds = 600;

struct CutProgramme {
  testing::TempDir dir;
  std::filesystem::path media = dir / "talk.wav";

  CutProgramme() {
    testing::run_command(
        fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                    "\"aevalsrc=0.3*sin(2*PI*(200+100*sin(t))*t)*lt(mod(t\\,3)\\,2)+0.01*random(0)|"
                    "0.2*sin(2*PI*330*t):s=48000:d={}\" -c:a pcm_s16le '{}'",
                    kSourceSeconds, media.string()));
  }
};

const CutProgramme& cut_programme() {
  static const CutProgramme media;
  return media;
}

// Strikes 200 spans of 0.6 s, one every 3.6 s, leaving 10 minutes.
void strike_spans(SourceProject& project) {
  const double gap = (kSourceSeconds - kProgrammeSeconds) / kCuts;
  const double every = kSourceSeconds / kCuts;
  for (int c = 0; c < kCuts; ++c) {
    const auto start = static_cast<int64_t>((c * every + 1) * 1000);
    const auto end = static_cast<int64_t>((c * every + 1 + gap) * 1000);
    const std::string request = fmt::format(
        R"({{"id":2,"op":"applyCommand","command":{{"kind":"ToggleStrike","range":{{"start":)"
        R"({{"num":{},"den":1000}},"end":{{"num":{},"den":1000}}}}}},"origin":"timeline"}})",
        start, end);
    (void)dispatch(project.dispatcher, decoded_request(request), project.sink);
  }
}

void BM_AnalyzeAudio10MinProgramme200Cuts(benchmark::State& state) {
  SourceProject project(cut_programme().media);
  strike_spans(project);
  const IpcRequest analyze = decoded_request(R"({"id":3,"op":"analyzeAudio","source_id":1})");
  for (auto _ : state) {
    project.dispatcher.session->audio_analysis.reset();  // so that each run reads the audio
    RecordingEventSink sink;
    const DispatchResult result = dispatch(project.dispatcher, analyze, sink);
    if (!result.outcome) {
      state.SkipWithError(result.outcome.error().message.c_str());
      break;
    }
    const auto* analyzed = std::get_if<replies::AudioAnalyzed>(&*result.outcome);
    if (analyzed == nullptr || analyzed->analysis.programme_ms != 600'000) {
      state.SkipWithError("not the analysis of a 10-minute programme");
      break;
    }
  }
}
BENCHMARK(BM_AnalyzeAudio10MinProgramme200Cuts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_FfmpegEbur128_10MinOfTheSameFile(benchmark::State& state) {
  const std::string command =
      fmt::format("ffmpeg -v error -nostdin -t {} -i '{}' -af ebur128=peak=true -f null -",
                  kProgrammeSeconds, cut_programme().media.string());
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_FfmpegEbur128_10MinOfTheSameFile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace vc
