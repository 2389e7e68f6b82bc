// Every benchmark runs under the heap setting vc-engine makes first. Under
// glibc's own adaptive thresholds a timing depends on when the heap top was
// last returned to the kernel: the library that allocates in larger blocks
// pays for faulting those pages in again on one run and not on the next.
#include <benchmark/benchmark.h>

#include <string>

#include "core/base/heap_setting.h"

namespace {

[[maybe_unused]] const bool kEngineHeap = [] {
  vc::set_engine_heap_thresholds();
  // Said at the head of every run, so that each figure states its setting.
  benchmark::AddCustomContext("heap", "the engine's thresholds: mmap " +
                                          std::to_string(vc::kHeapMapThreshold) + " B, trim " +
                                          std::to_string(vc::kHeapTrimThreshold) + " B");
  return true;
}();

}  // namespace
