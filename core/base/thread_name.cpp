/*
 * Keeps each thread's full name in thread-local storage, hands the kernel a shortened copy, and
 * uses the moment of naming to set up the signal stack. Detached threads are named before their
 * body runs.
 */
#include "core/base/thread_name.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "core/base/signal_stack.h"

namespace vc {

namespace {

constexpr size_t kKernelNameBytes = 15;

thread_local std::optional<std::string> full_name;

}  // namespace

void set_current_thread_name(std::string_view name) {
  full_name.emplace(name);
  // Linux rejects a longer name instead of cutting it, and the copy supplies the terminating zero.
  const std::string kept(name.substr(0, kKernelNameBytes));
  pthread_setname_np(pthread_self(), kept.c_str());
  ensure_signal_stack();
}

std::optional<std::string_view> current_thread_name() {
  if (!full_name) return std::nullopt;
  // The view points into the thread's own string, so renaming or ending the thread invalidates it.
  return std::string_view(*full_name);
}

std::expected<void, std::string> start_detached_thread(std::string name,
                                                       std::function<void()> body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)] {
      set_current_thread_name(name);
      body();
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

}  // namespace vc
