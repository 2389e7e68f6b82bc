/*
 * Carries interrupts from signal context to an ordinary thread through a pipe. The signal handler
 * only writes a byte; the watcher thread blocks in read and runs the callback once for each byte,
 * one after another. on_console_interrupt is a callback body for that thread: it checkpoints
 * first, then asks the loop to exit, and ends the process itself if the loop cannot.
 */
#include "shell/app/interrupt.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/base/thread_name.h"
#include "shell/app/checkpoints.h"

namespace vc::shell {
namespace {

constexpr std::array kInterrupts = {SIGINT, SIGTERM, SIGHUP};

// The pipe's write end, for the handler; -1 before it exists.
volatile sig_atomic_t interrupt_pipe = -1;

// Only async-signal-safe work may happen here. errno is restored because the signal may land
// between a failed call and the code that reads its errno.
extern "C" void on_signal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up.
  (void)!write(interrupt_pipe, &byte, 1);
  errno = saved;
}

}  // namespace

std::expected<void, std::string> watch_interrupts(std::function<void()> on_interrupt) {
  int ends[2];
  // Close-on-exec keeps both ends out of programs this process starts.
  if (pipe2(ends, O_CLOEXEC) != 0)
    return std::unexpected(fmt::format("pipe: {}", std::strerror(errno)));
  // The handler never waits on a full pipe.
  (void)fcntl(ends[1], F_SETFL, O_NONBLOCK);
  // Set before any handler is installed, or an early signal would write to -1 and be lost. One
  // that comes before the thread runs waits in the pipe as a byte.
  interrupt_pipe = ends[1];
  struct sigaction action {};
  action.sa_handler = &on_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : kInterrupts) {
    if (sigaction(signal, &action, nullptr) != 0) {
      return std::unexpected(fmt::format("sigaction {}: {}", signal, std::strerror(errno)));
    }
  }
  try {
    std::thread([read_end = ends[0], on_interrupt = std::move(on_interrupt)] {
      set_current_thread_name("interrupt-watch");
      for (;;) {
        char byte = 0;
        const ssize_t got = read(read_end, &byte, 1);
        if (got == 1) {
          on_interrupt();
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        fmt::print(stderr, "[shell] interrupt watcher failed: {}\n",
                   got == 0 ? "the pipe closed" : std::strerror(errno));
        return;
      }
    }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

void on_console_interrupt(const host::AppHandle& app, const std::function<void()>& clean_up) {
  shutdown_checkpoint(app);
  // True leaves the exit to the loop, so the clean-up here must not run as well.
  if (app.exit(0)) return;
  if (clean_up) clean_up();
  // _Exit neither flushes stdio nor runs exit handlers, so buffered output is written out first.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace vc::shell
