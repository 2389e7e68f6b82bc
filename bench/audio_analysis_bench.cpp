// analyzeAudio over a 10-minute programme of 48 kHz stereo cut 200 times from
// a 12-minute source, beside the ffmpeg command measuring 10 minutes of the same
// file in the same run. The analysis reads the programme once for its four
// readings; the goal is at most 1.5× the command's time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "bench/cut_programme.h"

namespace vc {
namespace {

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
                  kCutProgrammeSeconds, cut_programme().media.string());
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
