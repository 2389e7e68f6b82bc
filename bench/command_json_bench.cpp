// Reading and writing one Compound of 1,000 mixed edit commands, drawn from all
// six families, so that most commands are refused by the families tried before
// their own.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/edit/command_json.h"

namespace vc {
namespace {

// The index alone fixes every command, so equal counts give equal compounds. The eight cases cover
// six families, structural and connected twice each; 1,000 commands hold 125 of each case.
Command mixed_compound(size_t count) {
  const TransitionSpec fade{TransitionKind::Crossfade, {1, 100}};
  const TextStyle style{CaptionPreset::Box, TextFont::Bold, {255, 255, 255, 255}, std::nullopt};
  Compound list;
  list.commands.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const auto n = static_cast<int64_t>(i);
    // Times grow by 3/30 s per command and are never zero: n = 4 gives 13/30, which the transition
    // case pairs with 14/30, one thirtieth later.
    const Rational at{n * 3 + 1, 30};
    switch (i % 8) {
      case 0:
        list.commands.push_back(StructuralCommand{BladeAt{at}});
        break;
      case 1:
        list.commands.push_back(StructuralCommand{DeleteWords{{n, n + 1, n + 2}}});
        break;
      case 2:
        list.commands.push_back(CorrectionCommand{CorrectWord{n, "corrected word"}});
        break;
      case 3:
        list.commands.push_back(AnnotationCommand{AddLabel{n, n, n + 9, "Quote", std::nullopt}});
        break;
      case 4:
        list.commands.push_back(
            TransitionCommand{SetTransition{{at, {n * 3 + 2, 30}}, TransitionFacet::Audio, fade}});
        break;
      case 5:
        list.commands.push_back(FramingCommand{SetClipZoom{n, ClipZoom{10, {{1, 2}, {1, 3}}}}});
        break;
      case 6:
        list.commands.push_back(ConnectedCommand{AddConnectedClip{ConnectedClip{
            n, n, at, {3, 1}, 1, {5000, 5000, 800}, ConnectedText{"Caption text", style}}}});
        break;
      default:
        list.commands.push_back(ConnectedCommand{DeleteConnectedClip{n}});
        break;
    }
  }
  return list;
}

void BM_CommandParseCompound(benchmark::State& state) {
  // Written once outside the loop, so only reading is timed, and on text in the writer's own form.
  const std::string text = write_command_json(mixed_compound(1000));
  for (auto _ : state) {
    auto command = parse_command_json(text);
    if (!command) state.SkipWithError("the compound did not read");
    benchmark::DoNotOptimize(command);
  }
  // Total bytes over all iterations, from which the library reports a throughput that can be set
  // beside the writing one.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CommandParseCompound)->Unit(benchmark::kMicrosecond);

void BM_CommandWriteCompound(benchmark::State& state) {
  const Command command = mixed_compound(1000);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = write_command_json(command);
    // The text dies with each iteration, so its size is kept outside. The command never changes,
    // so the last size holds for every run.
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CommandWriteCompound)->Unit(benchmark::kMicrosecond);

// Builds the value tree without producing text, hence no byte count; its time can be compared with
// that of the full write.
void BM_CommandValueTreeCompound(benchmark::State& state) {
  const Command command = mixed_compound(1000);
  for (auto _ : state) benchmark::DoNotOptimize(command_to_value(command));
}
BENCHMARK(BM_CommandValueTreeCompound)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vc
