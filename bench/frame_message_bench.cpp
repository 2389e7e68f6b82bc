// The frame message against a copy of its pixels, under the engine's heap
// setting (bench/engine_heap.cpp): without a pool every 1080p message is a
// fresh mapping of over 8 MB, faulted in page by page.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/playback/frame_message.h"

namespace vc {
namespace {

constexpr uint32_t kFrameWidth = 1920;
constexpr uint32_t kFrameHeight = 1080;
constexpr size_t kPixelBytes = size_t{kFrameWidth} * kFrameHeight * 4;

// A frame's bytes from a cache-line boundary, as a decoder hands them over.
struct AlignedBytes {
  std::vector<uint8_t> storage = std::vector<uint8_t>(kPixelBytes + 64, 0x5a);
  std::span<uint8_t> bytes() {
    const auto misaligned = reinterpret_cast<uintptr_t>(storage.data()) % 64;
    return std::span(storage).subspan(misaligned == 0 ? 0 : 64 - misaligned, kPixelBytes);
  }
};

// The floor the message writer is held to: copying the same pixels.
void BM_FrameMessageMemcpyFloor(benchmark::State& state) {
  AlignedBytes source;
  AlignedBytes target;
  const std::span<uint8_t> pixels = source.bytes();
  const std::span<uint8_t> copy = target.bytes();
  for (auto _ : state) {
    std::memcpy(copy.data(), pixels.data(), kPixelBytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixelBytes));
}
BENCHMARK(BM_FrameMessageMemcpyFloor);

void BM_SerializeFrameMessage1080pRgba(benchmark::State& state) {
  AlignedBytes source;
  const std::span<const uint8_t> pixels = source.bytes();
  const FrameHeader header{.seq = 1234,
                           .width = kFrameWidth,
                           .height = kFrameHeight,
                           .output_pts_num = 1001,
                           .output_pts_den = 30000};
  for (auto _ : state) {
    FrameMessage message = serialize_frame_message(header, pixels);
    benchmark::DoNotOptimize(message.bytes.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixelBytes));
}
BENCHMARK(BM_SerializeFrameMessage1080pRgba);

// Steady playback: each message is sent and dropped before the next is
// written, the pool handing its buffer back.
void BM_SerializeFrameMessage1080pRgbaPooled(benchmark::State& state) {
  AlignedBytes source;
  const std::span<const uint8_t> pixels = source.bytes();
  FrameHeader header{.width = kFrameWidth, .height = kFrameHeight};
  FrameBufferPool pool;
  for (auto _ : state) {
    ++header.seq;
    FrameMessage message = serialize_frame_message(header, pixels, pool);
    benchmark::DoNotOptimize(message.bytes.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixelBytes));
}
BENCHMARK(BM_SerializeFrameMessage1080pRgbaPooled);

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// 300 frames with two in flight, as the pump sends them: the page faults after
// the first few frames, which should be none.
void BM_FramePlayback300PageFaults(benchmark::State& state) {
  constexpr int kFrames = 300;
  constexpr int kWarmFrames = 4;
  AlignedBytes source;
  const std::span<const uint8_t> pixels = source.bytes();
  long faults = 0;
  for (auto _ : state) {
    FrameBufferPool pool;
    FrameMessage in_flight[2];
    long before = minor_faults();
    for (int frame = 0; frame < kFrames; ++frame) {
      if (frame == kWarmFrames) before = minor_faults();
      const FrameHeader header{
          .seq = static_cast<uint64_t>(frame), .width = kFrameWidth, .height = kFrameHeight};
      in_flight[frame % 2] = serialize_frame_message(header, pixels, pool);
      benchmark::DoNotOptimize(in_flight[frame % 2].bytes.get());
    }
    faults = minor_faults() - before;
  }
  state.counters["faults_after_warm_up"] = static_cast<double>(faults);
}
BENCHMARK(BM_FramePlayback300PageFaults)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
