// Reading and writing JSON with our module, against nlohmann::json and
// RapidJSON on the same texts in the same run: a large edit-state-shaped
// document (about 5.8 MB: a few thousand clips and tens of thousands of small
// word records), the serialised large edit state, and documents of the shapes
// of the usual corpus. Parse benchmarks also count the heap the parsed tree
// holds (heap_bytes).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench/json_corpus.h"
#include "bench/large_edit_state.h"
#include "core/json/node.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "core/json/writer.h"
#include "core/project/edit_state_document.h"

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

const std::string& edit_state_shaped_document() {
  static const std::string text = to_json_text(make_state());
  return text;
}

const std::string& large_edit_state_document() {
  static const std::string text = [] {
    std::string out;
    serialize_edit_state(large_edit_state(), out);
    return out;
  }();
  return text;
}

// The inputs every library reads and writes, in the same run.
struct Input {
  const char* name;
  const std::string& (*text)();
};

template <std::string (*Make)()>
const std::string& made() {
  static const std::string text = Make();
  return text;
}

constexpr Input kInputs[] = {
    {"edit_state_shaped", edit_state_shaped_document},
    {"large_edit_state", large_edit_state_document},
    {"twitter_shaped", made<twitter_shaped_document>},
    {"canada_shaped", made<canada_shaped_document>},
    {"citm_catalog_shaped", made<citm_catalog_shaped_document>},
};

// Each read benchmark keeps the previous result alive while it reads the next,
// as a program holding its document does. Freeing a whole tree right before
// the next read lets glibc return the heap to the kernel and fault it back in,
// which then dominates the timing of whichever library allocates in larger
// blocks; every library gets the same treatment here.
template <class T>
void hold(T& previous, T&& next) {
  benchmark::DoNotOptimize(next);
  previous = std::move(next);
}

size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void set_counters(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["document_bytes"] = static_cast<double>(text.size());
}

// The heap a parsed document holds: what holding twice as many documents adds,
// per document. Our reader keeps up to 16 MB of freed documents' chunks for the
// next reads, so the first documents held drain that pool and the ones measured
// take all they hold from the heap, as every other library's do.
template <class Parse>
void set_heap_counter(benchmark::State& state, const std::string& text, Parse parse) {
  const size_t held = 1 + (size_t{32} << 20) / text.size();
  std::vector<decltype(parse())> documents;
  documents.reserve(2 * held);
  for (size_t i = 0; i < held; ++i) documents.push_back(parse());
  const size_t before = heap_in_use();
  for (size_t i = 0; i < held; ++i) documents.push_back(parse());
  state.counters["heap_bytes"] =
      static_cast<double>(heap_in_use() - before) / static_cast<double>(held);
}

// The three libraries, each as it is used by default: our value tree,
// nlohmann::json, and RapidJSON's DOM with its pool allocator.
struct Ours {
  static Value parse(const std::string& text) { return std::move(*parse_value(text)); }
  static std::string write(const Value& value) {
    std::string out;
    JsonWriter writer(out);
    write_node(writer, value);
    return out;
  }
};

struct Nlohmann {
  static nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text); }
  static std::string write(const nlohmann::json& value) { return value.dump(); }
};

struct Rapid {
  static std::unique_ptr<rapidjson::Document> parse(const std::string& text) {
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse(text.data(), text.size());
    if (document->HasParseError()) std::abort();
    return document;
  }
  static std::string write(const std::unique_ptr<rapidjson::Document>& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document->Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
  }
};

template <class Library>
void BM_Parse(benchmark::State& state, const Input& input) {
  const std::string& text = input.text();
  decltype(Library::parse(text)) previous;
  for (auto _ : state) hold(previous, Library::parse(text));
  set_counters(state, text);
  set_heap_counter(state, text, [&] { return Library::parse(text); });
}

template <class Library>
void BM_Write(benchmark::State& state, const Input& input) {
  const std::string& text = input.text();
  const auto value = Library::parse(text);
  for (auto _ : state) {
    std::string out = Library::write(value);
    benchmark::DoNotOptimize(out);
  }
  set_counters(state, text);
}

template <class Library>
void register_library(const char* name) {
  for (const Input& input : kInputs) {
    benchmark::RegisterBenchmark((std::string("BM_JsonParse/") + input.name + "/" + name).c_str(),
                                 BM_Parse<Library>, input)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_JsonWrite/") + input.name + "/" + name).c_str(),
                                 BM_Write<Library>, input)
        ->Unit(benchmark::kMillisecond);
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  register_library<Ours>("ours");
  register_library<Rapid>("rapidjson");
  register_library<Nlohmann>("nlohmann");
  return true;
}();

void BM_JsonReadContent(benchmark::State& state) {
  const std::string& text = edit_state_shaped_document();
  Content previous;
  for (auto _ : state) hold(previous, std::move(*parse_content(text)));
  set_counters(state, text);
}
BENCHMARK(BM_JsonReadContent)->Unit(benchmark::kMillisecond);

void BM_JsonReadRecords(benchmark::State& state) {
  const std::string& text = edit_state_shaped_document();
  BenchState previous;
  for (auto _ : state) hold(previous, std::move(*read_json_text<BenchState>(text)));
  set_counters(state, text);
}
BENCHMARK(BM_JsonReadRecords)->Unit(benchmark::kMillisecond);

void BM_JsonWriteRecords(benchmark::State& state) {
  const std::string& text = edit_state_shaped_document();
  const BenchState records = *read_json_text<BenchState>(text);
  for (auto _ : state) {
    std::string out = to_json_text(records);
    benchmark::DoNotOptimize(out);
  }
  set_counters(state, text);
}
BENCHMARK(BM_JsonWriteRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
