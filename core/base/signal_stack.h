// Stacks of their own for signal handlers, so that a handler still runs when
// a thread has overflowed its stack. Once asked for, the calling thread gets
// one, and so does every thread named through set_current_thread_name from
// then on; a thread's stack is freed when the thread ends.
#pragma once

#include <cstddef>

namespace vc {

inline constexpr size_t kSignalStackBytes = 64 * 1024;

// Turns the stacks on for the process and gives the calling thread one.
void use_signal_stacks();

// Gives the calling thread a stack when they are on and it has none yet.
void ensure_signal_stack();

}  // namespace vc
