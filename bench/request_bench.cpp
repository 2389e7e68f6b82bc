// Decoding whole requests from text as the shell receives them: a seek, an
// operation without fields and a toggleStrikeWords of 100,000 ids, parsed into
// the value tree and decoded, beside nlohmann::json parsing the same text.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/ipc/request.h"

namespace vc {
namespace {

std::string request_text(int64_t which) {
  switch (which) {
    case 0:
      return R"({"id":41,"op":"seek","position_num":90017,"position_den":30,"seek_seq":1234})";
    case 1:
      return R"({"id":42,"op":"getWordViews"})";
    default: {
      std::string text = R"({"id":43,"op":"toggleStrikeWords","origin":"text","words":[)";
      // Appended piece by piece: g++ 12 at -O3 misreads "," + ... as an overlapping copy.
      for (int i = 0; i < 100000; ++i) {
        if (i > 0) text += ',';
        text += std::to_string(i * 7);
      }
      return text + "]}";
    }
  }
}

void request_kinds(benchmark::internal::Benchmark* bench) {
  bench->ArgName("seek_unit_strike")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
}

// Both keep the previous result alive while the next is made, so that the
// allocator's trimming of freed memory weighs on neither (see json_bench.cpp).
void BM_RequestParseAndDecode(benchmark::State& state) {
  const std::string text = request_text(state.range(0));
  IpcRequest previous;
  for (auto _ : state) {
    auto tree = parse_value(text);
    auto request = decode_ipc_request(*tree);
    if (!request) state.SkipWithError("the request did not decode");
    benchmark::DoNotOptimize(request);
    previous = std::move(*request);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RequestParseAndDecode)->Apply(request_kinds);

void BM_RequestNlohmannParse(benchmark::State& state) {
  const std::string text = request_text(state.range(0));
  nlohmann::json previous;
  for (auto _ : state) {
    auto parsed = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(parsed);
    previous = std::move(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RequestNlohmannParse)->Apply(request_kinds);

}  // namespace
}  // namespace vc
