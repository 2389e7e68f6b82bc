// The engine's heap setting, made once at the start of a process that opens
// projects. Opening one replays its logged commands, and each structural
// command copies a clip list of a few hundred kilobytes. glibc maps blocks
// over 128 KB on their own and returns its heap top to the kernel as soon as
// 128 KB lie free there, so a fresh process faults those pages in again on
// every copy until its thresholds adapt. Fixed thresholds keep the blocks in
// the heap and the heap in place from the first command. The mapping limit
// is glibc's own adaptive ceiling, so that a document of megabytes or a video
// frame, made again on every export or preview step, reuses warm heap pages
// too rather than faulting in a fresh mapping each time.
#pragma once

namespace vc {

// Blocks below this size come from the heap rather than their own mapping.
inline constexpr int kHeapMapThreshold = 32 << 20;
// Free memory at the heap's top up to this size stays with the process.
inline constexpr int kHeapTrimThreshold = 64 << 20;

// Sets both thresholds. A refused setting leaves glibc's own, which only
// cost time, so there is nothing to report.
void set_engine_heap_thresholds();

}  // namespace vc
