// A seek's round trip through the shell over the fake host, from the ipc
// request to its frame on the page's channel, for a 1280x720 H.264 source
// whose index is warm; beside it, `ffmpeg -ss T -i src -frames:v 1 -f rawvideo -`
// at the same times in the same run. Goal: at most 0.5 times the command's
// time, since scrubbing must feel live.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <string>

#include "core/base/temp_dir_testing.h"
#include "shell/commands/commands_testing.h"

namespace vc {
namespace {

// Seconds of the 20 s source, none on a keyframe.
constexpr std::array<double, 6> kSeekTimes = {1.3, 13.1, 4.4, 17.9, 7.7, 10.2};

struct SeekBenchMedia {
  testing::TempDir dir;
  std::filesystem::path source = dir / "talk.mp4";  // 720p25, 20 s, a keyframe every 2 s

  SeekBenchMedia() {
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc2=size=1280x720:rate=25:duration=20 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000:duration=20 -c:v libx264 -preset ultrafast -g 50 "
        "-sc_threshold 0 -pix_fmt yuv420p -c:a aac -shortest '" +
        source.string() + "'");
  }
};

const SeekBenchMedia& seek_bench_media() {
  static const SeekBenchMedia media;
  return media;
}

std::string seek_request(uint64_t id, double seconds) {
  return fmt::format(
      R"({{"request":{{"id":{},"op":"seek","position_num":{},"position_den":1000,"seek_seq":{}}}}})",
      id, static_cast<int64_t>(seconds * 1000), id);
}

void BM_SeekRoundTripThroughTheShell(benchmark::State& state) {
  const SeekBenchMedia& media = seek_bench_media();
  commands::ShellFixture shell;
  auto ipc = [&](const std::string& args) {
    auto outcome = shell.host->invoke(shell.shell.commands, "ipc", args);
    return shell.host->await(outcome);
  };
  (void)ipc(fmt::format(R"({{"request":{{"id":1,"op":"newProject","path":"{}"}}}})",
                        (shell.root / "bench.vellumcast").string()));
  const host::InvokeOutcome imported = host::outcome_of(ipc(fmt::format(
      R"({{"request":{{"id":2,"op":"importMedia","path":"{}"}}}})", media.source.string())));
  if (!imported || imported->find(R"("kind":"imported")") == std::string::npos) {
    return state.SkipWithError(("import: " + imported.value_or(imported.error())).c_str());
  }
  // Channels are the process's, and each run of the case opens its own.
  static uint64_t runs = 0;
  const std::string channel = fmt::format("{:032x}", 0x5eec0000 + ++runs);
  (void)shell.invoke("open_frame_channel",
                     fmt::format(R"({{"channel":{{"__vc_channel":"{}"}}}})", channel));
  if (!shell.host->receive(channel)) state.SkipWithError("no standby frame");
  uint64_t id = 10;
  // The index and the decoder's first open are warm before the clock runs.
  (void)ipc(seek_request(id++, kSeekTimes[0]));
  (void)shell.host->receive(channel);
  for (auto _ : state) {
    for (const double seconds : kSeekTimes) {
      (void)ipc(seek_request(id++, seconds));
      if (!shell.host->receive(channel)) state.SkipWithError("no frame on the channel");
    }
  }
  state.counters["s_per_seek"] = benchmark::Counter(
      static_cast<double>(kSeekTimes.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SeekRoundTripThroughTheShell)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegFrameAtTheSameTimes(benchmark::State& state) {
  const SeekBenchMedia& media = seek_bench_media();
  for (auto _ : state) {
    for (const double seconds : kSeekTimes) {
      const auto run = testing::run_command(fmt::format(
          "ffmpeg -hide_banner -loglevel error -nostdin -ss {} -i '{}' -frames:v 1 -f rawvideo - "
          ">/dev/null",
          seconds, media.source.string()));
      if (run.status != 0) state.SkipWithError("ffmpeg failed");
    }
  }
  state.counters["s_per_seek"] = benchmark::Counter(
      static_cast<double>(kSeekTimes.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FfmpegFrameAtTheSameTimes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vc
