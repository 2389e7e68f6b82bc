// Writing the view lists replies carry, alone and inside whole reply
// envelopes, against nlohmann::json building and dumping the same document in
// the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/edit/view_json.h"
#include "core/ipc/reply.h"

namespace vc {
namespace {

constexpr int64_t kWireWords = 20000;
constexpr int64_t kWireClips = 2000;
// Divides evenly by 100, so the 1/100 s crossfade below is exactly 2,540,160,000 ticks.
constexpr int64_t kTicksPerSecond = 254'016'000'000;
constexpr size_t kPeaks = 100000;

// The values depend on k alone, so both writers get the same list in every run. Every seventh text
// is non-ASCII and carries a comma, and k / 1000 gives 20 values, 0 to 19, in runs of 1000 words.
std::vector<WordView> bench_word_views() {
  std::vector<WordView> views;
  for (int64_t k = 0; k < kWireWords; ++k) {
    WordView view{
        k + 1,      k,           k % 7 == 0 ? "Straße," : "word", WordStatus::Kept, k / 1000,
        k % 5 == 0, std::nullopt};
    // Words 0, 9, 18 and so on, 2,223 in all, get a cut kind along with the status; the others
    // leave it empty, so both the short and the long form of a word are written.
    if (k % 9 == 0) {
      view.status = WordStatus::PartiallyCut;
      view.cut_kind = CutKind::Removed;
    }
    views.push_back(std::move(view));
  }
  return views;
}

std::vector<ClipView> bench_clip_views() {
  std::vector<ClipView> clips;
  for (int64_t i = 0; i < kWireClips; ++i) {
    // Clip i spans source seconds 6i to 6i + 5, leaving a second between clips: i = 2 runs from 12
    // to 17. The tick values give the same two times.
    ClipView clip{i + 1,
                  {i * 6, 1},
                  {i * 6 + 5, 1},
                  i * 6 * kTicksPerSecond,
                  (i * 6 + 5) * kTicksPerSecond,
                  i % 4 == 2,
                  false,
                  std::nullopt,
                  std::nullopt};
    // Every third clip carries a transition with one side empty and the other a crossfade, so the
    // output mixes null tails, null sides and full specs.
    if (i % 3 == 0) {
      clip.tail_transition = TailTransitionView{
          std::nullopt,
          TransitionSpecView{TransitionKind::Crossfade, {1, 100}, kTicksPerSecond / 100}};
    }
    clips.push_back(clip);
  }
  return clips;
}

// A rectified sine between 0 and 1. With a step of 0.001 radians, 100,000 peaks cover 100 radians,
// about 16 periods.
std::vector<float> bench_peaks() {
  std::vector<float> peaks(kPeaks);
  for (size_t i = 0; i < kPeaks; ++i) {
    peaks[i] = static_cast<float>(std::fabs(std::sin(static_cast<double>(i) * 0.001)));
  }
  return peaks;
}

// nlohmann turns a braced list of pairs that each start with a string into an object; the other
// builders here rely on this too.
nlohmann::ordered_json rational_json(const Rational& r) {
  return {{"num", r.num}, {"den", r.den}};
}

// ordered_json keeps keys in insertion order, where plain nlohmann::json would sort them, so the
// order written here is the order in the text.
nlohmann::ordered_json word_views_json(const std::vector<WordView>& views) {
  // Both tables are indexed by the enum's integer value. Their entries must follow the declaration
  // order of WordStatus and CutKind, or words get the wrong name or the read runs past the table.
  static constexpr const char* kStatus[] = {"kept", "partiallyCut", "cut"};
  static constexpr const char* kCut[] = {"struck", "removed", "mixed"};
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const WordView& v : views) {
    // speakerId starts as null, which keeps its key and its place when there is no speaker.
    // cutKind is different: its key is added only when the word has one.
    nlohmann::ordered_json o = {
        {"id", v.id.value},     {"seq", v.seq},
        {"text", v.text},       {"status", kStatus[static_cast<int>(v.status)]},
        {"speakerId", nullptr}, {"filler", v.filler}};
    if (v.speaker_id) o["speakerId"] = v.speaker_id->value;
    if (v.cut_kind) o["cutKind"] = kCut[static_cast<int>(*v.cut_kind)];
    out.push_back(std::move(o));
  }
  return out;
}

nlohmann::ordered_json clip_views_json(const std::vector<ClipView>& clips) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const ClipView& c : clips) {
    nlohmann::ordered_json tail = nullptr;
    if (c.tail_transition) {
      // The return type is spelled out because one branch returns nullptr and the other a braced
      // list, from which no common type could be deduced.
      const auto spec = [](const std::optional<TransitionSpecView>& s) -> nlohmann::ordered_json {
        if (!s) return nullptr;
        // The kind is a constant since bench_clip_views makes no other; a fixture with another
        // kind would need a lookup here.
        return {{"kind", "crossfade"},
                {"duration", rational_json(s->duration)},
                {"durationTicks", s->duration_ticks}};
      };
      tail = {{"audio", spec(c.tail_transition->audio)}, {"video", spec(c.tail_transition->video)}};
    }
    // `zoom` is a fixed null, not read from the clip.
    out.push_back({{"id", c.id.value},
                   {"sourceIn", rational_json(c.source_in)},
                   {"sourceOut", rational_json(c.source_out)},
                   {"sourceInTicks", c.source_in_ticks},
                   {"sourceOutTicks", c.source_out_ticks},
                   {"struck", c.struck},
                   {"throughEdit", c.through_edit},
                   {"tailTransition", std::move(tail)},
                   {"zoom", nullptr}});
  }
  return out;
}

// The views are built before the loop, so only the writing is timed. Counting words as items gives
// a rate that can be set beside the nlohmann one.
void BM_WriteWordViews(benchmark::State& state) {
  const auto views = bench_word_views();
  for (auto _ : state) benchmark::DoNotOptimize(to_json_text(views));
  state.SetItemsProcessed(state.iterations() * kWireWords);
}
BENCHMARK(BM_WriteWordViews)->Unit(benchmark::kMillisecond);

// Building the tree belongs inside the loop: it is part of the cost of getting from views to text
// this way.
void BM_NlohmannWordViews(benchmark::State& state) {
  const auto views = bench_word_views();
  for (auto _ : state) benchmark::DoNotOptimize(word_views_json(views).dump());
  state.SetItemsProcessed(state.iterations() * kWireWords);
}
BENCHMARK(BM_NlohmannWordViews)->Unit(benchmark::kMillisecond);

void BM_WriteClipViews(benchmark::State& state) {
  const auto clips = bench_clip_views();
  for (auto _ : state) benchmark::DoNotOptimize(to_json_text(clips));
  state.SetItemsProcessed(state.iterations() * kWireClips);
}
BENCHMARK(BM_WriteClipViews)->Unit(benchmark::kMillisecond);

void BM_NlohmannClipViews(benchmark::State& state) {
  const auto clips = bench_clip_views();
  for (auto _ : state) benchmark::DoNotOptimize(clip_views_json(clips).dump());
  state.SetItemsProcessed(state.iterations() * kWireClips);
}
BENCHMARK(BM_NlohmannClipViews)->Unit(benchmark::kMillisecond);

// The payload is taken by value and moved in, so a large array is not copied again for the
// envelope.
nlohmann::ordered_json envelope(uint64_t id, nlohmann::ordered_json payload) {
  return {{"id", id}, {"status", "ok"}, {"payload", std::move(payload)}};
}

void BM_ReplyWaveformPeaks(benchmark::State& state) {
  const std::vector<float> peaks = bench_peaks();
  for (auto _ : state) {
    // The id, sample rate and frame count match those in BM_NlohmannWaveformPeaks; change them
    // together to keep the two replies comparable.
    benchmark::DoNotOptimize(write_ipc_reply(1, replies::WaveformPeaks{peaks, 100, 4'410'000}));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPeaks));
}
BENCHMARK(BM_ReplyWaveformPeaks)->Unit(benchmark::kMillisecond);

void BM_NlohmannWaveformPeaks(benchmark::State& state) {
  const std::vector<float> peaks = bench_peaks();
  for (auto _ : state) {
    // Rebuilt in every iteration, as envelope() consumes it. nlohmann stores each float as a
    // double and prints the digits a double needs, so its text can be longer than the float's
    // shortest form.
    nlohmann::ordered_json payload = {
        {"kind", "waveformPeaks"}, {"peaks", peaks}, {"sample_rate", 100}, {"frames", 4'410'000}};
    benchmark::DoNotOptimize(envelope(1, std::move(payload)).dump());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPeaks));
}
BENCHMARK(BM_NlohmannWaveformPeaks)->Unit(benchmark::kMillisecond);

// The same views as in BM_WriteWordViews, so the difference between the two is what the reply
// around the list costs.
void BM_ReplyWordViews(benchmark::State& state) {
  const std::vector<WordView> views = bench_word_views();
  for (auto _ : state) benchmark::DoNotOptimize(write_ipc_reply(2, replies::WordViews{views}));
  state.SetItemsProcessed(state.iterations() * kWireWords);
}
BENCHMARK(BM_ReplyWordViews)->Unit(benchmark::kMillisecond);

void BM_NlohmannWordViewsEnvelope(benchmark::State& state) {
  const std::vector<WordView> views = bench_word_views();
  for (auto _ : state) {
    nlohmann::ordered_json payload = {{"kind", "wordViews"}, {"views", word_views_json(views)}};
    benchmark::DoNotOptimize(envelope(2, std::move(payload)).dump());
  }
  state.SetItemsProcessed(state.iterations() * kWireWords);
}
BENCHMARK(BM_NlohmannWordViewsEnvelope)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
