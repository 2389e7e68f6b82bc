/*
 * Checks that a thread sees its full name while the kernel holds the cut one, and that a detached
 * thread is named before its body runs.
 */
#include "core/base/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <memory>
#include <string>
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
    // The first 15 of the name's 23 bytes.
    EXPECT_STREQ(kernel, "video-card-scru");
  }).join();
  EXPECT_EQ(current_thread_name(), std::nullopt) << "names belong to their own thread";
}

TEST(ThreadName, ADetachedThreadRunsUnderItsFullName) {
  // Shared with the thread, since nobody joins it and it may still be inside set_value when the
  // test returns.
  auto seen = std::make_shared<std::promise<std::string>>();
  std::future<std::string> name = seen->get_future();
  ASSERT_TRUE(start_detached_thread("close-to-launcher-timeout", [seen] {
    seen->set_value(std::string(current_thread_name().value_or("(none)")));
  }));
  EXPECT_EQ(name.get(), "close-to-launcher-timeout");
}

}  // namespace
}  // namespace vc
