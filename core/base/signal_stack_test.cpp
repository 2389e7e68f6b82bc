/*
 * Checks from inside short-lived threads who has a signal stack before and after the feature is
 * turned on. The steps depend on their order, because the switch holds for the whole process and
 * has no way back.
 */
#include "core/base/signal_stack.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "core/base/thread_name.h"

namespace vc {
namespace {

// The calling thread's signal stack: its size, 0 for none.
size_t own_signal_stack() {
  stack_t current{};
  // A null first argument only queries the current stack and changes nothing.
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) != 0) return 0;
  return current.ss_size;
}

TEST(SignalStack, NamedThreadsGetOneOnceTheyAreOn) {
  // Starts at 1 so that the expected 0 must come from the thread.
  size_t before = 1;
  std::thread([&] {
    set_current_thread_name("before");
    before = own_signal_stack();
  }).join();
  EXPECT_EQ(before, 0u) << "nothing asked for them yet";

  std::thread([] {
    use_signal_stacks();
    EXPECT_GE(own_signal_stack(), kSignalStackBytes) << "the thread that turns them on";
  }).join();
  size_t named = 0;
  size_t unnamed = 1;
  std::thread([&] {
    set_current_thread_name("named");
    named = own_signal_stack();
  }).join();
  std::thread([&] { unnamed = own_signal_stack(); }).join();
  EXPECT_GE(named, kSignalStackBytes);
  EXPECT_EQ(unnamed, 0u);
}

}  // namespace
}  // namespace vc
