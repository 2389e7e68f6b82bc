#include "shell/window/close_to_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "shell/host/fake/fake_host.h"
#include "shell/observe/monotonic_clock.h"

namespace vc::window {
namespace {

using std::chrono::milliseconds;

// The handshake's state belongs to the process, so this is the one test that
// drives it here; vc-observe's cases show each path.
TEST(CloseToLauncher, WithoutAnAnswerItsTimerThreadClosesTheWindowAfterThreeSecondsOnTheClock) {
  observe::use_manual_clock();
  auto fake = std::make_shared<host::FakeHost>();
  const host::AppHandle app(fake);
  host::WindowDefinition main;
  main.label = kMainWindow;
  auto window = app.create_window(main);
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->on_event([app](const host::WindowEvent& event) {
    if (event.close) request_close_to_launcher(app, *event.close);
  }));
  set_close_to_launcher(app, true);
  const observe::Instant asked = observe::monotonic_now();
  ASSERT_TRUE(window->close());
  fake->drain_main();
  EXPECT_TRUE(fake->has_window(kMainWindow));
  EXPECT_EQ(fake->events(),
            (std::vector<host::RecordedEvent>{{std::string(kCloseRequestedEvent), "1"}}));

  // The thread reads the clock when it starts, so the clock keeps moving
  // until the window has gone; the cap only stops a hang.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (fake->has_window(kMainWindow) && std::chrono::steady_clock::now() < give_up) {
    observe::advance_manual_clock(milliseconds(100));
    std::this_thread::sleep_for(milliseconds(1));
    fake->drain_main();
  }
  EXPECT_FALSE(fake->has_window(kMainWindow));
  EXPECT_GE(observe::monotonic_now() - asked, kCloseAckTimeout);
  EXPECT_EQ(close_request_state().pending, std::nullopt);
}

}  // namespace
}  // namespace vc::window
