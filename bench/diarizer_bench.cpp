// The built-in diarizer over an hour of two espeak-ng voices taking turns (a
// few minutes of turns said once, repeated): the whole run, the feature pass
// alone, and the clustering alone over growing numbers of turns, whose cost
// must grow about with the square of the turns, not their cube.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>

#include "core/transcribe/builtin_diarizer.h"
#include "core/transcribe/voice_testing.h"

namespace vc {
namespace {

constexpr double kHourSeconds = 3600;

struct SpeakerHour {
  std::vector<float> samples;
  std::vector<RecognizedWord> words;
  SpeechFeatures features;

  SpeakerHour() {
    const testing::TempDir dir;
    const testing::Voice two[] = {testing::kLowVoice, testing::kHighVoice};
    const testing::VoiceRecording once =
        testing::voice_recording(dir, testing::alternating_turns(two, 18));
    const int64_t length = static_cast<int64_t>(once.samples.size());
    for (int64_t offset = 0; static_cast<double>(samples.size()) < kHourSeconds * 16000;
         offset += length) {
      samples.insert(samples.end(), once.samples.begin(), once.samples.end());
      const auto later = [&](const Rational& t) {
        return rational_reduce(t.num * 16000 / t.den + offset, 16000);
      };
      for (RecognizedWord word : once.words) {
        word.start = later(word.start);
        word.end = later(word.end);
        words.push_back(word);
      }
    }
    features = SpeechFeatureExtractor::make()->run(samples);
  }
  double seconds() const { return static_cast<double>(samples.size()) / 16000.0; }
};

const SpeakerHour& speaker_hour() {
  static const SpeakerHour hour;
  return hour;
}

void BM_BuiltinDiarizerHourOfTwoVoices(benchmark::State& state) {
  const SpeakerHour& hour = speaker_hour();
  size_t turns = 0;
  for (auto _ : state) {
    auto diarized = diarize_builtin(hour.words, hour.samples, {}, nullptr);
    turns = std::get<std::vector<SpeakerTurn>>(*diarized).size();
    benchmark::DoNotOptimize(diarized);
  }
  state.counters["turns"] = static_cast<double>(turns);
  state.counters["audio_s"] = hour.seconds();
}
BENCHMARK(BM_BuiltinDiarizerHourOfTwoVoices)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SpeechFeaturesHour(benchmark::State& state) {
  const SpeakerHour& hour = speaker_hour();
  const auto extractor = SpeechFeatureExtractor::make();
  for (auto _ : state) {
    SpeechFeatures features = extractor->run(hour.samples);
    benchmark::DoNotOptimize(features);
  }
  state.counters["audio_s"] = hour.seconds();
}
BENCHMARK(BM_SpeechFeaturesHour)->Unit(benchmark::kMillisecond)->Iterations(2);

// The clustering of the first `range(0)` minutes of the hour.
void BM_SpeakerTurnClustering(benchmark::State& state) {
  const SpeakerHour& hour = speaker_hour();
  const double until = static_cast<double>(state.range(0)) * 60.0;
  size_t count = 0;
  while (count < hour.words.size() && rational_to_double(hour.words[count].end) < until) ++count;
  const std::vector<SpeakerTurn> turns =
      speaker_turns(std::span<const RecognizedWord>(hour.words).first(count));
  for (auto _ : state) {
    std::vector<SpeakerTurn> clustered = cluster_speaker_turns(turns, hour.features, {});
    benchmark::DoNotOptimize(clustered);
  }
  state.SetComplexityN(static_cast<int64_t>(turns.size()));
  state.counters["turns"] = static_cast<double>(turns.size());
}
BENCHMARK(BM_SpeakerTurnClustering)
    ->Unit(benchmark::kMillisecond)
    ->Arg(7)
    ->Arg(15)
    ->Arg(30)
    ->Arg(60)
    ->Complexity();

// The merges alone over `range(0)` random points, past an hour's turns: the
// cost per item pair stays level once the matrix has left the caches.
void BM_AverageLinkageMerges(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  std::mt19937 random(11);
  std::normal_distribution<float> spread(0, 1);
  std::vector<std::array<float, 4>> points(count);
  for (auto& point : points) {
    for (float& x : point) x = spread(random);
  }
  std::vector<float> distances(count * count);
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = 0; j < count; ++j) {
      float sum = 0;
      for (size_t k = 0; k < 4; ++k)
        sum += (points[i][k] - points[j][k]) * (points[i][k] - points[j][k]);
      distances[i * count + j] = std::sqrt(sum);
    }
  }
  for (auto _ : state) {
    std::vector<ClusterMerge> merges = average_linkage_merges(distances, count);
    benchmark::DoNotOptimize(merges);
  }
  state.SetComplexityN(static_cast<int64_t>(count));
}
BENCHMARK(BM_AverageLinkageMerges)
    ->Unit(benchmark::kMillisecond)
    ->Arg(375)
    ->Arg(750)
    ->Arg(1500)
    ->Arg(3000)
    ->Complexity();

}  // namespace
}  // namespace vc
