// Decoding a request's edit command from text, on the undo log's text road and
// on the request's value road in the same run: a Compound of connected-clip
// commands (the family tried last) and one of integer-tagged commands, at 100,
// 1,000 and 10,000 commands.
#include <benchmark/benchmark.h>

#include <string>

#include "core/edit/command_json.h"

namespace vc {
namespace {

Command connected_compound(size_t count) {
  const TextStyle style{CaptionPreset::Box, TextFont::Bold, {255, 255, 255, 255}, std::nullopt};
  Compound list;
  list.commands.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const auto n = static_cast<int64_t>(i);
    if (i % 2 == 0) {
      list.commands.push_back(ConnectedCommand{AddConnectedClip{ConnectedClip{
          n, n, {n, 30}, {3, 1}, 1, {5000, 5000, 800}, ConnectedText{"Caption text", style}}}});
    } else {
      list.commands.push_back(ConnectedCommand{MoveConnectedClip{n, n + 1, {n, 25}}});
    }
  }
  return list;
}

// Every command tagged by its variant index: each family up to the owner tries.
std::string integer_tagged_compound(size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) text += ',';
    switch (i % 3) {
      case 0:
        text += R"({"kind":2,"at":{"num":)" + std::to_string(i) + R"(,"den":30}})";
        break;
      case 1:
        text += R"({"kind":1,"word":)" + std::to_string(i) + "}";
        break;
      default:
        text += R"({"kind":6,"id":)" + std::to_string(i) + "}";
        break;
    }
  }
  return text + "]";
}

std::string command_text(int64_t kind, size_t count) {
  return kind == 0 ? write_command_json(connected_compound(count)) : integer_tagged_compound(count);
}

void BM_CommandTextRoad(benchmark::State& state) {
  const std::string text = command_text(state.range(0), static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    auto command = parse_command_json(text);
    if (!command) state.SkipWithError("the compound did not read");
    benchmark::DoNotOptimize(command);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_CommandValueRoad(benchmark::State& state) {
  const std::string text = command_text(state.range(0), static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    auto tree = parse_value(text);
    auto command = deserialize_command(*tree);
    if (!command) state.SkipWithError("the compound did not read");
    benchmark::DoNotOptimize(command);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// {kind: 0 connected, 1 integer-tagged} x {100, 1,000, 10,000 commands}
void command_sizes(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"integer_tags", "commands"});
  for (int64_t kind : {0, 1}) {
    for (int64_t count : {100, 1000, 10000}) bench->Args({kind, count});
  }
  bench->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_CommandTextRoad)->Apply(command_sizes);
BENCHMARK(BM_CommandValueRoad)->Apply(command_sizes);

}  // namespace
}  // namespace vc
