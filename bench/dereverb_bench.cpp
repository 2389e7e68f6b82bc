// Room-echo reduction of one minute of 48 kHz stereo on 2 threads, as the
// export's room-echo stage meets it, and its two big parts on their own: the
// 2048-point transforms (forward for the analysis, inverse for the synthesis,
// about 5,800 of each per channel and minute) and the prediction of one bin
// over a 30 s chunk (2,814 frames; a minute is about 2.07 chunks of 1025 bins).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/analysis/dereverb.h"
#include "core/analysis/room_testing.h"
#include "core/analysis/series.h"
#include "core/analysis/wpe.h"

namespace vc {
namespace {

// A minute of a room falling 60 dB in 0.6 s, a different burst in each channel.
const std::vector<float>& minute_of_room() {
  static const std::vector<float> stereo = [] {
    const std::vector<float> left = testing::reverberant_bursts(0.6, 60, 1);
    const std::vector<float> right = testing::reverberant_bursts(0.6, 60, 2);
    std::vector<float> interleaved;
    interleaved.reserve(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i)
      interleaved.insert(interleaved.end(), {left[i], right[i]});
    return interleaved;
  }();
  return stereo;
}

void BM_Dereverberate60sStereo2Threads(benchmark::State& state) {
  const std::vector<float>& audio = minute_of_room();
  for (auto _ : state) {
    auto result = dereverberate(audio, 2, 48000, std::nullopt, {}, 2);
    if (!result) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Dereverberate60sStereo2Threads)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_Fft2048ForwardAndInverse(benchmark::State& state) {
  const auto forward = Fft::make(2048, FftDirection::Forward);
  const auto inverse = Fft::make(2048, FftDirection::Inverse);
  std::vector<std::complex<double>> in(2048), spectrum(2048), out(2048);
  for (size_t i = 0; i < in.size(); ++i) in[i] = {static_cast<double>(i % 7), 0};
  for (auto _ : state) {
    forward->run(in, spectrum);
    inverse->run(spectrum, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Fft2048ForwardAndInverse)->Unit(benchmark::kMicrosecond);

// Analysis and synthesis of a minute of one channel, in 30 s chunks.
void BM_StftRoundTrip60sMono(benchmark::State& state) {
  const auto stft = make_stft();
  const std::vector<float>& audio = minute_of_room();
  const auto channels = deinterleave_channels(audio, 2, 0, 1, audio.size() / 2);
  const std::vector<DereverbChunk> chunks = dereverb_chunks(channels[0].size(), {});
  for (auto _ : state) {
    for (const DereverbChunk& chunk : chunks) {
      const size_t length = chunk.end - chunk.start;
      const auto frames = stft_analyze(std::span(channels[0]).subspan(chunk.start, length), *stft);
      benchmark::DoNotOptimize(stft_overlap_add(frames, *stft, length));
    }
  }
}
BENCHMARK(BM_StftRoundTrip60sMono)->Unit(benchmark::kMillisecond)->UseRealTime();

// One bin of a 30 s chunk in both channels: 30 taps, delay 3, 3 iterations.
void BM_WpeBin30sStereo(benchmark::State& state) {
  const auto stft = make_stft();
  const std::vector<float>& audio = minute_of_room();
  constexpr size_t kChunk = 30 * 48000;
  const auto channels = deinterleave_channels(audio, 2, 0, 2, kChunk);
  std::vector<std::vector<std::complex<double>>> spectra;
  for (const auto& channel : channels) spectra.push_back(stft_analyze(channel, *stft));
  const size_t frames = spectra[0].size() / kStftBins;
  const auto bin = bin_series_per_channel(spectra, 100, frames);
  for (auto _ : state) benchmark::DoNotOptimize(wpe_bin(bin, 30, 3, 3));
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_WpeBin30sStereo)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
