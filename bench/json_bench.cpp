// Reading and writing a large edit-state-shaped document (about 5 MB: a few
// thousand clips and tens of thousands of small word records) with our JSON
// module, against nlohmann::json on the same text in the same run.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json/node.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "core/json/writer.h"

namespace vc {
namespace {

struct BenchZoom {
  uint8_t percent = 0;
  Rational x;
  Rational y;
};

struct BenchClip {
  int64_t id = 0;
  TimeRange source;
  bool enabled = true;
  std::optional<BenchZoom> zoom;
  std::optional<Rational> fade;
};

struct BenchWord {
  int64_t id = 0;
  std::string text;
  Rational start;
  Rational end;
  uint32_t speaker = 0;
  double confidence = 0;
  bool struck = false;
};

struct BenchState {
  uint32_t version = 0;
  std::vector<BenchClip> clips;
  std::vector<BenchWord> words;
  std::vector<int64_t> deleted;
};

auto json_record(RecordTag<BenchZoom>) {
  return record<BenchZoom>("BenchZoom", field("percent", &BenchZoom::percent),
                           field("x", &BenchZoom::x), field("y", &BenchZoom::y));
}
auto json_record(RecordTag<BenchClip>) {
  return record<BenchClip>(
      "BenchClip", field("id", &BenchClip::id), field("source", &BenchClip::source),
      defaulted_field("enabled", &BenchClip::enabled, true),
      field("zoom", &BenchClip::zoom, Absent::Omit), field("fade", &BenchClip::fade, Absent::Omit));
}
auto json_record(RecordTag<BenchWord>) {
  return record<BenchWord>("BenchWord", field("id", &BenchWord::id),
                           field("text", &BenchWord::text), field("start", &BenchWord::start),
                           field("end", &BenchWord::end), field("speaker", &BenchWord::speaker),
                           field("confidence", &BenchWord::confidence),
                           field("struck", &BenchWord::struck));
}
auto json_record(RecordTag<BenchState>) {
  return record<BenchState>("BenchState", field("version", &BenchState::version),
                            field("clips", &BenchState::clips), field("words", &BenchState::words),
                            field("deleted", &BenchState::deleted));
}

BenchState make_state() {
  static constexpr const char* kWords[] = {"so",         "the", "recording", "caf\xc3\xa9",
                                           "\"quoted\"", "um",  "and",       "then\tthere"};
  BenchState state;
  state.version = 3;
  uint64_t seed = 88172645463325252u;
  const auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  int64_t at = 0;
  for (int64_t i = 0; i < 4000; ++i) {
    BenchClip clip;
    clip.id = i + 1;
    const int64_t length = static_cast<int64_t>(next() % 90000) + 1000;
    clip.source = {{at, 48000}, {at + length, 48000}};
    at += length + static_cast<int64_t>(next() % 5000);
    clip.enabled = next() % 8 != 0;
    if (next() % 3 == 0) clip.zoom = BenchZoom{10, {1, 2}, {static_cast<int64_t>(next() % 9), 9}};
    if (next() % 4 == 0) clip.fade = Rational{1, 25};
    state.clips.push_back(clip);
  }
  for (int64_t i = 0; i < 32000; ++i) {
    BenchWord word;
    word.id = 100000 + i;
    word.text = kWords[next() % std::size(kWords)];
    word.start = {i * 7200, 24000};
    word.end = {i * 7200 + static_cast<int64_t>(next() % 7000), 24000};
    word.speaker = static_cast<uint32_t>(next() % 4);
    word.confidence = static_cast<double>(next() % 1000) / 997.0;
    word.struck = next() % 10 == 0;
    state.words.push_back(word);
    if (word.struck) state.deleted.push_back(word.id);
  }
  return state;
}

const std::string& document() {
  static const std::string text = to_json_text(make_state());
  return text;
}

// Each read benchmark keeps the previous result alive while it reads the next,
// as a program holding its document does. Freeing a whole tree right before
// the next read lets glibc return the heap to the kernel and fault it back in,
// which then dominates the timing of whichever library allocates in larger
// blocks; both libraries get the same treatment here.
template <class T>
void hold(T& previous, T&& next) {
  benchmark::DoNotOptimize(next);
  previous = std::move(next);
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(document().size()));
  state.counters["document_bytes"] = static_cast<double>(document().size());
}

void BM_JsonReadValueTree(benchmark::State& state) {
  Value previous;
  for (auto _ : state) hold(previous, std::move(*parse_value(document())));
  set_bytes(state);
}
BENCHMARK(BM_JsonReadValueTree)->Unit(benchmark::kMillisecond);

void BM_NlohmannRead(benchmark::State& state) {
  nlohmann::json previous;
  for (auto _ : state) hold(previous, nlohmann::json::parse(document()));
  set_bytes(state);
}
BENCHMARK(BM_NlohmannRead)->Unit(benchmark::kMillisecond);

void BM_JsonWriteValueTree(benchmark::State& state) {
  const Value value = *parse_value(document());
  for (auto _ : state) {
    std::string out;
    JsonWriter writer(out);
    write_node(writer, value);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state);
}
BENCHMARK(BM_JsonWriteValueTree)->Unit(benchmark::kMillisecond);

void BM_NlohmannWrite(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(document());
  for (auto _ : state) {
    std::string out = value.dump();
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state);
}
BENCHMARK(BM_NlohmannWrite)->Unit(benchmark::kMillisecond);

void BM_JsonReadContent(benchmark::State& state) {
  Content previous;
  for (auto _ : state) hold(previous, std::move(*parse_content(document())));
  set_bytes(state);
}
BENCHMARK(BM_JsonReadContent)->Unit(benchmark::kMillisecond);

void BM_JsonReadRecords(benchmark::State& state) {
  BenchState previous;
  for (auto _ : state) hold(previous, std::move(*read_json_text<BenchState>(document())));
  set_bytes(state);
}
BENCHMARK(BM_JsonReadRecords)->Unit(benchmark::kMillisecond);

void BM_JsonWriteRecords(benchmark::State& state) {
  const BenchState records = *read_json_text<BenchState>(document());
  for (auto _ : state) {
    std::string out = to_json_text(records);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state);
}
BENCHMARK(BM_JsonWriteRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
