// A small data-parallel pool: runs a task for each index on up to one thread
// per processor (or fewer, when the caller limits them), each thread taking
// the next index in turn.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace vc {

// Calls task(i) for every i below count and returns when all are done, on at
// most max_threads threads (0: one per processor). A task must not throw; its
// result goes where it writes it.
template <typename Task>
void parallel_for_each_index(size_t count, const Task& task, size_t max_threads = 0) {
  const size_t limit =
      max_threads != 0 ? max_threads : std::max<unsigned>(std::thread::hardware_concurrency(), 1);
  const size_t threads = std::min(count, limit);
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i = next++; i < count; i = next++) task(i);
  };
  std::vector<std::jthread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(drain);
  drain();
}

}  // namespace vc
