// The video export of a 60 s 1080p30 source (GOP 60, 48 kHz stereo AAC) cut
// into 21 play segments by 20 cuts of 0.5 s, beside the ffmpeg command that
// makes the same cuts with the same encode (trim and concat, libx264 at 8 Mb/s,
// an I picture every 15 frames, AAC at 128 kb/s), in the same run. The export
// seeks past the cut parts, which the filter graph decodes. The second pair
// burns one caption in, the command through the ass filter over the script our
// burn-in writes and the ten fonts. Goal: the export no slower than the command.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/captions/ass_layout.h"
#include "core/captions/ass_script.h"
#include "core/captions/caption_fonts.h"
#include "core/export/render_programme.h"

namespace vc {
namespace {

constexpr int kPlays = 21;
// Each play is 50/21 s, each cut 1/2 s: 21 plays and 20 cuts fill 60 s.
constexpr Rational kPlayLength{50, 21};
constexpr Rational kStep{121, 42};

const TimedCaption kCaption{"Every word counts here", {}, 0, 50'000};

struct CutSource {
  testing::TempDir dir;
  std::filesystem::path source = dir / "source.mp4";
  std::filesystem::path fonts = dir / "fonts";
  std::filesystem::path script = dir / "caption.ass";
  RenderPlan plan;
  std::string trims;  // the command's filter graph

  CutSource() {
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc2=size=1920x1080:rate=30:duration=60 -f lavfi -i "
        "\"aevalsrc=0.3*sin(2*PI*220*t)|0.2*sin(2*PI*330*t):s=48000:d=60\" -c:v libx264 "
        "-preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -b:a 128k '" +
        source.string() + "'");
    Rational output{};
    std::string concat;
    for (int i = 0; i < kPlays; ++i) {
      const Rational start{kStep.num * i, kStep.den};
      const Rational end = *rational_add(start, kPlayLength);
      plan.steps.emplace_back(PlayStep{output, {start, end}});
      output = *rational_add(output, kPlayLength);
      trims += fmt::format(
          "[0:v]trim=start={0:.6f}:end={1:.6f},setpts=PTS-STARTPTS[v{2}];"
          "[0:a]atrim=start={0:.6f}:end={1:.6f},asetpts=PTS-STARTPTS[a{2}];",
          rational_to_double(start), rational_to_double(end), i);
      concat += fmt::format("[v{0}][a{0}]", i);
    }
    trims += concat + fmt::format("concat=n={}:v=1:a=1[v][a]", kPlays);
    plan.output_duration = output;
    plan.source_duration = {60, 1};

    std::filesystem::create_directories(fonts);
    for (const EmbeddedFont& font : embedded_caption_fonts()) {
      std::ofstream(fonts / std::string(font.file_name), std::ios::binary)
          .write(reinterpret_cast<const char*>(font.bytes.data()),
                 static_cast<std::streamsize>(font.bytes.size()));
    }
    const CaptionLayout layout =
        scale_caption_metrics(1920, 1080, CaptionPlacement::Bottom, CaptionStyle{});
    std::ofstream(script) << write_burn_in_ass_script(layout, std::span(&kCaption, 1));
  }
};

const CutSource& cut_source() {
  static const CutSource media;
  return media;
}

void export_cuts(benchmark::State& state, bool caption) {
  const CutSource& media = cut_source();
  for (auto _ : state) {
    ExportInputs inputs;
    inputs.plan = media.plan;
    inputs.source = media.source;
    inputs.output = media.dir / "export.mp4";
    if (caption) inputs.overlays = ExportOverlays{BurnInCaptions{{kCaption}}, {}};
    const auto result = render_programme_to_file(std::move(inputs));
    if (!result) state.SkipWithError(export_error_text(result.error()).c_str());
  }
}

void ffmpeg_cuts(benchmark::State& state, bool caption) {
  const CutSource& media = cut_source();
  const std::string graph =
      caption ? media.trims + fmt::format(";[v]ass={}:fontsdir={}[vs]", media.script.string(),
                                          media.fonts.string())
              : media.trims;
  const std::string command = fmt::format(
      "ffmpeg -hide_banner -loglevel error -nostdin -y -i '{}' -filter_complex \"{}\" -map "
      "\"[{}]\" -map \"[a]\" -c:v libx264 -b:v 8M -g 30 -bf 2 -profile:v high "
      "-force_key_frames \"expr:eq(mod(n,15),0)\" -c:a aac -b:a 128k '{}'",
      media.source.string(), graph, caption ? "vs" : "v", (media.dir / "command.mp4").string());
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
  }
}

void BM_ExportVideo21Segments(benchmark::State& state) {
  export_cuts(state, false);
}
void BM_FfmpegSameCuts(benchmark::State& state) {
  ffmpeg_cuts(state, false);
}
void BM_ExportVideo21SegmentsWithCaption(benchmark::State& state) {
  export_cuts(state, true);
}
void BM_FfmpegSameCutsWithCaption(benchmark::State& state) {
  ffmpeg_cuts(state, true);
}

BENCHMARK(BM_ExportVideo21Segments)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegSameCuts)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportVideo21SegmentsWithCaption)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_FfmpegSameCutsWithCaption)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace vc
