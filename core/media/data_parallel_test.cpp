/*
 * Runs 1000 indices under three thread limits and checks that each ran once and on how many
 * threads.
 */
#include "core/media/data_parallel.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vc {
namespace {

TEST(DataParallel, RunsEveryIndexOnceWithinTheThreadLimit) {
  for (const size_t limit : {size_t{0}, size_t{1}, size_t{4}}) {
    std::vector<int> runs(1000, 0);
    std::mutex guard;
    std::set<std::thread::id> threads;
    parallel_for_each_index(
        runs.size(),
        [&](size_t i) {
          // No lock is needed here: each index belongs to one call, so threads touch different
          // elements. The shared set does need it.
          ++runs[i];
          const std::scoped_lock lock(guard);
          threads.insert(std::this_thread::get_id());
        },
        limit);
    EXPECT_EQ(runs, std::vector<int>(1000, 1)) << limit;
    if (limit != 0) {
      EXPECT_LE(threads.size(), limit);
    }
    // A single thread means the caller's own.
    if (limit == 1) {
      EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
    }
  }
  parallel_for_each_index(
      0, [](size_t) { FAIL(); }, 4);
}

}  // namespace
}  // namespace vc
