// Allocations made by the calling thread, counted by the replaced global
// operator new of this program, so that a benchmark can show what a road
// allocates.
#pragma once

#include <cstdint>

namespace vc::bench {

uint64_t allocations_on_this_thread();

}  // namespace vc::bench
