// Test seams of the launcher frames: a slow source, and a count of the
// extractions started, so that tests can show the deadline and the one
// extraction per key.
#pragma once

#include <chrono>
#include <cstdint>

namespace vc {

// Each extraction first waits this long, or until its stop flag is set.
void set_launcher_frame_delay(std::chrono::milliseconds delay);

// Extractions started by this process.
uint64_t launcher_frame_extractions();

}  // namespace vc
