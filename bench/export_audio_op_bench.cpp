// exportAudio of a 10-minute programme of 48 kHz stereo cut 200 times from a
// 12-minute source, to WAV without treatments, beside the ffmpeg command
// cutting the same kept segments out of the same file and joining them into
// a WAV (atrim and concat, from a filter script) in the same run. The goal is
// at most 1.5× the command's time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>
#include <string>

#include "bench/cut_programme.h"

namespace vc {
namespace {

void BM_ExportAudioWav10MinProgramme200Cuts(benchmark::State& state) {
  SourceProject project(cut_programme().media);
  strike_spans(project);
  const std::filesystem::path out = cut_programme().dir / "programme.wav";
  const IpcRequest request = decoded_request(fmt::format(
      R"({{"id":3,"op":"exportAudio","source_id":1,"format":"wav","output_path":"{}"}})",
      out.string()));
  for (auto _ : state) {
    RecordingEventSink sink;
    const DispatchResult result = dispatch(project.dispatcher, request, sink);
    if (!result.outcome) {
      state.SkipWithError(result.outcome.error().message.c_str());
      break;
    }
    const auto* exported = std::get_if<replies::Exported>(&*result.outcome);
    if (exported == nullptr || exported->duration_micros < 599'000'000) {
      state.SkipWithError("not the export of a 10-minute programme");
      break;
    }
  }
}
BENCHMARK(BM_ExportAudioWav10MinProgramme200Cuts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The 201 kept segments, each cut by atrim and started at 0, joined by concat.
std::filesystem::path kept_segments_script() {
  std::vector<std::pair<int64_t, int64_t>> kept;
  int64_t from = 0;
  for (const auto& [start, end] : programme_cuts_ms()) {
    kept.emplace_back(from, start);
    from = end;
  }
  kept.emplace_back(from, static_cast<int64_t>(kCutSourceSeconds * 1000));
  std::string graph = fmt::format("[0:a]asplit={}", kept.size());
  for (size_t j = 0; j < kept.size(); ++j) graph += fmt::format("[s{}]", j);
  for (size_t j = 0; j < kept.size(); ++j) {
    graph += fmt::format(";[s{}]atrim=start={}:end={},asetpts=PTS-STARTPTS[a{}]", j,
                         static_cast<double>(kept[j].first) / 1000,
                         static_cast<double>(kept[j].second) / 1000, j);
  }
  graph += ";";
  for (size_t j = 0; j < kept.size(); ++j) graph += fmt::format("[a{}]", j);
  graph += fmt::format("concat=n={}:v=0:a=1[out]", kept.size());
  const std::filesystem::path script = cut_programme().dir / "kept.filter";
  std::ofstream(script) << graph;
  return script;
}

void BM_FfmpegAtrimConcatWav10MinProgramme(benchmark::State& state) {
  const std::string command = fmt::format(
      "ffmpeg -v error -nostdin -y -i '{}' -filter_complex_script '{}' -map '[out]' "
      "-c:a pcm_s16le '{}'",
      cut_programme().media.string(), kept_segments_script().string(),
      (cut_programme().dir / "ffmpeg.wav").string());
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_FfmpegAtrimConcatWav10MinProgramme)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace vc
