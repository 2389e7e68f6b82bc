#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/playback/frame_message.h"

namespace vc {
namespace {

constexpr uint32_t kFrameWidth = 1920;
constexpr uint32_t kFrameHeight = 1080;
constexpr size_t kPixelBytes = size_t{kFrameWidth} * kFrameHeight * 4;

// The floor the message writer is held to: copying the same pixels.
void BM_FrameMessageMemcpyFloor(benchmark::State& state) {
  const std::vector<uint8_t> pixels(kPixelBytes, 0x5a);
  std::vector<uint8_t> copy(kPixelBytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), pixels.data(), kPixelBytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixelBytes));
}
BENCHMARK(BM_FrameMessageMemcpyFloor);

void BM_SerializeFrameMessage1080pRgba(benchmark::State& state) {
  const std::vector<uint8_t> pixels(kPixelBytes, 0x5a);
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

}  // namespace
}  // namespace vc
