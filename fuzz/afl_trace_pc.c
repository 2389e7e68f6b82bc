/* The edge hook GCC's -fsanitize-coverage=trace-pc calls: each pair of
   successive call sites marks one cell of AFL++'s coverage map, as AFL's own
   instrumentation does with its block ids. Built without the hook itself, into
   each harness with the size of its map, VC_AFL_MAP_BITS (a power of two). */
#include <stdint.h>

enum { kMapSize = 1 << VC_AFL_MAP_BITS, kMapMask = kMapSize - 1 };

extern uint8_t* __afl_area_ptr;
/* AFL++'s runtime sizes its map, and tells afl-fuzz the size, from the highest
   edge id it was given; it reads it in its constructor of priority 3. */
extern uint32_t __afl_final_loc;
static __thread uintptr_t previous;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wprio-ctor-dtor"
__attribute__((constructor(2))) static void size_the_map(void) { __afl_final_loc = kMapSize - 1; }
#pragma GCC diagnostic pop

void __sanitizer_cov_trace_pc(void) {
  uintptr_t here = (uintptr_t)__builtin_return_address(0);
  here = (here >> 4) ^ (here << 8);
  __afl_area_ptr[(here ^ previous) & kMapMask]++;
  previous = here >> 1;
}
