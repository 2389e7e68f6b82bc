// A pump sink without a web view, for headless plays and benchmarks: each
// frame sent is counted and acknowledged at once, as a view that keeps up
// would, and the frame-ready events go nowhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/playback/pump_sink.h"

namespace vc {

struct CountingSink {
  PumpSink sink;
  std::shared_ptr<const std::atomic<uint64_t>> frames_sent;
};

[[nodiscard]] CountingSink counting_pump_sink();

}  // namespace vc
