/*
 * Gives threads an alternate signal stack once the process has asked for them. The switch is a
 * process-wide flag, while the stack is a thread-local object that maps its memory when a thread
 * first gets past the flag and unmaps it when that thread ends.
 */
#include "core/base/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace vc {

namespace {

std::atomic<bool> wanted = false;

// One thread's stack, under a guard page, so that a handler overflowing it
// faults instead of writing over other memory.
class ThreadSignalStack {
 public:
  ThreadSignalStack() {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t least = static_cast<size_t>(std::max<long>(::sysconf(_SC_MINSIGSTKSZ), 0)) * 4;
    // Rounded up to whole pages: with 4096-byte pages, 70000 would become 73728.
    size_ = (std::max(kSignalStackBytes, least) + page - 1) / page * page;
    void* mapped = ::mmap(nullptr, size_ + page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) return;
    ::mprotect(mapped, page, PROT_NONE);
    stack_t stack{};
    // Stacks grow downwards on the usual platforms, so the guard page sits at the low end.
    stack.ss_sp = static_cast<char*>(mapped) + page;
    stack.ss_size = size_;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(mapped, size_ + page);
      return;
    }
    // Set only on success, so the destructor leaves a failed setup alone.
    mapped_ = mapped;
    guard_ = page;
  }
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;
  ~ThreadSignalStack() {
    if (mapped_ == nullptr) return;
    stack_t off{};
    // The stack is switched off before its memory is unmapped, or the kernel would still hold its
    // address.
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(mapped_, size_ + guard_);
  }

 private:
  void* mapped_ = nullptr;
  size_t size_ = 0;
  size_t guard_ = 0;
};

}  // namespace

void use_signal_stacks() {
  wanted.store(true, std::memory_order_release);
  ensure_signal_stack();
}

void ensure_signal_stack() {
  if (!wanted.load(std::memory_order_acquire)) return;
  thread_local ThreadSignalStack stack;
}

}  // namespace vc
