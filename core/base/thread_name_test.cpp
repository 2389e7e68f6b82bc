#include "core/base/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace vc {
namespace {

TEST(ThreadName, KeepsTheFullNameBesideTheKernelsCut) {
  std::thread([] {
    EXPECT_EQ(current_thread_name(), std::nullopt);
    set_current_thread_name("video-card-scrub-worker");
    EXPECT_EQ(current_thread_name(), "video-card-scrub-worker");
    char kernel[32] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), kernel, sizeof kernel), 0);
    EXPECT_STREQ(kernel, "video-card-scru");
  }).join();
  EXPECT_EQ(current_thread_name(), std::nullopt) << "names belong to their own thread";
}

}  // namespace
}  // namespace vc
