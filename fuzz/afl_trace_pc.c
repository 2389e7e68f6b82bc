/* The edge hook GCC's -fsanitize-coverage=trace-pc calls: each pair of
   successive call sites marks one cell of AFL++'s coverage map, as AFL's own
   instrumentation does with its block ids. Built without the hook itself. */
#include <stdint.h>

extern uint8_t* __afl_area_ptr;
enum { kMapMask = (1 << 16) - 1 };
static __thread uintptr_t previous;

void __sanitizer_cov_trace_pc(void) {
  uintptr_t here = (uintptr_t)__builtin_return_address(0);
  here = (here >> 4) ^ (here << 8);
  __afl_area_ptr[(here ^ previous) & kMapMask]++;
  previous = here >> 1;
}
