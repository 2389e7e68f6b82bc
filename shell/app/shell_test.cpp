/*
 * Runs the start-up steps of the shell against a fake host and desktop and checks what they leave
 * behind: plug-in order, registered states, windows, the menu and the events sent to the page.
 * Most tests build a Shell, create its windows, call setup_app with just the steps they need, and
 * then drain the main queue before looking at the result. The death tests cover the paths that end
 * the process and match both its exit and its message.
 */
#include "shell/app/shell.h"

#include <gtest/gtest.h>

#include "core/base/temp_dir_testing.h"
#include "core/playback/pump_worker.h"
#include "shell/app/shared_states.h"
#include "shell/app/windows.h"
#include "shell/host/fake/fake_host.h"
#include "shell/plugins/fake/fake_desktop.h"
#include "shell/plugins/updater/updater.h"
#include "shell/plugins/window_state.h"

namespace vc::shell {
namespace {

using host::WindowEvent;
using host::WindowEventKind;

// A configured application over the fake host, with its folders under a temporary root. The member
// order matters: shell is initialised last because configure_shell uses root and app, and app is
// built from host.
struct Shell {
  vc::testing::TempDir root;
  std::shared_ptr<host::FakeHost> host = std::make_shared<host::FakeHost>();
  host::AppHandle app{host};
  ShellApp shell;

  // `before` prepares the folders.
  explicit Shell(const std::function<void(const std::filesystem::path&)>& before = {})
      : shell([&] {
          // Runs ahead of configure_shell, so files written here already exist when the plug-ins
          // are made.
          if (before) before(root.path());
          return configure_shell(app, {std::make_shared<host::FakeDesktop>(),
                                       nullptr,
                                       {"vellumcast"},
                                       {root / "data", root / "cache", root / "config",
                                        root / "state", root / "Documents"}});
        }()) {
    // From here the application counts as built, which is the condition setup_app runs under.
    app.seal();
  }
  // ASSERT_TRUE returns from the enclosing function, which must return void. A failure here
  // therefore leaves this helper but not the test that called it.
  void create_windows() {
    for (const host::WindowDefinition& window : app_windows())
      ASSERT_TRUE(app.create_window(window));
  }
};

TEST(Shell, TheBuilderListsTheStartUpPlugInsThenTheCrashBridge) {
  Shell shell;
  // Compares whole vectors, so the order of the plug-ins is checked as well as their presence.
  EXPECT_EQ(shell.shell.plugins.names(),
            (std::vector<std::string>{"clipboard", "dialog", "opener", "process", "store",
                                      "window-state", "crash"}));
  EXPECT_TRUE(shell.app.state<DispatcherMutex>());
  EXPECT_TRUE(shell.app.state<FrameChannelState>());
  EXPECT_TRUE(shell.app.state<FrameFlowState>());
  EXPECT_TRUE(shell.app.state<ScanRegistry>());
  EXPECT_TRUE(shell.app.state<ScrubSupersede>());
}

TEST(Shell, SetUpAddsTheUpdaterLast) {
  Shell shell;
  shell.create_windows();
  SetupSteps steps;
  steps.updater = [&] {
    return std::expected<host::Plugin, std::string>(
        host::updater_plugin({}, shell.app, std::make_shared<host::FakeDesktop>(), {"vellumcast"}));
  };
  ASSERT_TRUE(setup_app(shell.app, shell.shell, steps));
  EXPECT_EQ(shell.shell.plugins.names(),
            (std::vector<std::string>{"clipboard", "dialog", "opener", "process", "store",
                                      "window-state", "crash", "updater"}));
  // The command is looked up in the table that setup_app handed to add_running, so an answer also
  // shows that a plug-in added late gets its commands registered.
  auto checked = shell.host->invoke(shell.shell.commands, "updater.check", "{}");
  EXPECT_EQ(shell.host->await(checked), host::InvokeOutcome("null")) << "no endpoint in this build";
}

TEST(Shell, SetUpRegistersThePumpWorker) {
  Shell shell;
  shell.app.seal();  // set-up runs on the built application
  EXPECT_FALSE(shell.app.state<PumpWorkerState>());
  ASSERT_TRUE(setup_app(shell.app, shell.shell, {}));
  const std::shared_ptr<PumpWorkerState> pump = shell.app.state<PumpWorkerState>();
  ASSERT_TRUE(pump);
  // Registered again, the first stays.
  EXPECT_FALSE(shell.app.manage_running(std::make_shared<PumpWorkerState>(
      PumpWorkerState{make_channel<PumpJob>(std::nullopt).sender})));
  // Compares pointers, so a replacement with equal contents would fail too.
  EXPECT_EQ(shell.app.state<PumpWorkerState>(), pump);
}

// The expected values are written out rather than taken from the constants, so a change in
// app_windows has to be repeated here on purpose.
TEST(Shell, TheTwoWindows) {
  const std::vector<host::WindowDefinition> windows = app_windows();
  ASSERT_EQ(windows.size(), 2u);
  const host::WindowDefinition& main = windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.size, (host::WindowSize{1152, 720}));
  EXPECT_EQ(main.min_size, (host::WindowSize{960, 600}));
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.resizable && main.decorated && !main.always_on_top);
  EXPECT_EQ(main.url, "vc://app/index.html?window=main");
  const host::WindowDefinition& splash = windows[1];
  EXPECT_EQ(splash.label, "splashscreen");
  EXPECT_EQ(splash.size, (host::WindowSize{480, 360}));
  EXPECT_EQ(splash.min_size, std::nullopt);
  EXPECT_TRUE(splash.visible && splash.always_on_top);
  EXPECT_FALSE(splash.resizable || splash.decorated);
  EXPECT_EQ(splash.url, "vc://app/index.html?window=splashscreen");
  for (const host::WindowDefinition& window : windows) {
    EXPECT_EQ(window.title, "Vellumcast");
    EXPECT_TRUE(window.file_drop);
  }
}

// What was kept of both windows comes back for "main" only, and never its visibility.
TEST(Shell, AWindowStateRestoreLeavesTheSplashAndTheVisibilityOfMain) {
  Shell shell([](const std::filesystem::path& root) {
    // Leaves window states in the config folder as an earlier run would have, before the shell is
    // configured on that same folder.
    host::WindowStateKeeper keeper(root / "config");
    keeper.window_closed("main", {10, 20, {1000, 700}, false});
    keeper.window_closed("splashscreen", {5, 5, {200, 100}, false});
  });
  shell.create_windows();
  // The kept 1000x700 has replaced the defined 1152x720, so the placement can only come from the
  // stored state.
  EXPECT_EQ(shell.host->placement("main"), (host::WindowPlacement{10, 20, {1000, 700}, false}));
  EXPECT_EQ(shell.host->placement("splashscreen"), std::nullopt);
  EXPECT_FALSE(shell.host->windows().at("main").visible);
  EXPECT_TRUE(shell.host->windows().at("splashscreen").visible);
}

TEST(Shell, MainWindowEvents) {
  // The byte 0xff occurs nowhere in valid UTF-8, so this name has to travel as bytes instead of a
  // string.
  const host::DroppedPath not_utf8 = std::vector<uint8_t>{'/', 't', 0xff, '.', 'w'};
  struct Case {
    std::string_view name;
    WindowEvent event;
    std::vector<host::RecordedEvent> emitted;
  };
  const Case cases[] = {
      {"three dropped, one not UTF-8",
       {WindowEventKind::Drop, {std::string("/a.wav"), not_utf8, std::string("/b é.mp4")}, {}},
       {{"file://drop", R"(["/a.wav","/b é.mp4"])"}}},
      {"only a file not UTF-8", {WindowEventKind::Drop, {not_utf8}, {}}, {}},
      {"drag over", {WindowEventKind::DragOver, {}, {}}, {}},
      {"drag enter", {WindowEventKind::DragEnter, {}, {}}, {{"file://drag-enter", "null"}}},
      {"drag leave", {WindowEventKind::DragLeave, {}, {}}, {{"file://drag-leave", "null"}}},
  };
  for (const Case& c : cases) {
    // A new shell for each case, so the recorded events are those of this case alone.
    Shell shell;
    shell.create_windows();
    ASSERT_TRUE(setup_app(shell.app, shell.shell, {}));
    shell.host->window_event("main", c.event);
    // Runs what is queued for the main thread before the events are read.
    shell.host->drain_main();
    EXPECT_EQ(shell.host->events(), c.emitted) << c.name;
  }
}

// With no editor showing, the close-to-launcher handshake lets it through.
TEST(Shell, ACloseRequestOfMainGoesThroughTheLauncherHandshake) {
  Shell shell;
  shell.create_windows();
  ASSERT_TRUE(setup_app(shell.app, shell.shell, {}));
  // close() only asks. The request passes through on_main_window_event to the launcher handshake,
  // and the window is gone once the queue is drained.
  ASSERT_TRUE(shell.app.window("main")->close());
  shell.host->drain_main();
  EXPECT_FALSE(shell.app.window("main"));
  EXPECT_TRUE(shell.app.window("splashscreen"));
}

TEST(Shell, TheNativeMenuIsOnMainAndItsClicksReachThePage) {
  Shell shell;
  shell.create_windows();
  install_native_menu(shell.app);
  std::optional<host::MenuModel> menu = shell.host->menu("main");
  ASSERT_TRUE(menu);
  std::string clicked;
  // Takes the first enabled command it meets instead of a fixed id, so rearranging the menu does
  // not break the test.
  host::for_each_menu_item(*menu, [&](host::MenuItem& item) {
    if (clicked.empty() && item.kind == host::MenuItem::Kind::Command && item.enabled) {
      clicked = item.id;
    }
  });
  ASSERT_FALSE(clicked.empty());
  ASSERT_TRUE(shell.app.window("main")->activate_menu_item(clicked));
  shell.host->drain_main();
  const std::vector<host::RecordedEvent> events = shell.host->events();
  // Exactly one event: a click must be forwarded once, and nothing else may be emitted on the way.
  ASSERT_EQ(events.size(), 1u) << clicked;
  EXPECT_TRUE(events[0].event.starts_with("menu://")) << events[0].event;
}

TEST(Shell, SetUpWithMainGoneRegistersNoListener) {
  Shell shell;
  shell.create_windows();
  // With the window gone, the lookup in setup_app finds nothing and the listener step is skipped,
  // yet set-up still succeeds.
  ASSERT_TRUE(shell.app.window("main")->destroy());
  ASSERT_TRUE(setup_app(shell.app, shell.shell, {}));
  EXPECT_FALSE(shell.app.window("main"));
}

TEST(ShellDeathTest, AFailedSetUpIsFatalWithItsMessage) {
  Shell shell;
  shell.create_windows();
  SetupSteps steps;
  steps.updater = [] {
    return std::expected<host::Plugin, std::string>(std::unexpected("no feed"));
  };
  // Holds steps by reference, so the updater assigned further down is the one the second run uses.
  const host::SetupHook hook = [&](host::AppHandle& app) {
    return setup_app(app, shell.shell, steps);
  };
  // The statement runs in a child process, so the shell in this process is unchanged for the
  // second case.
  EXPECT_EXIT(host::run_setup_hook(hook, shell.app), ::testing::ExitedWithCode(1),
              "\\[host\\] set-up failed: no feed");
  // "store" is the name of a start-up plug-in, so here the updater step succeeds and add_running
  // is what refuses.
  steps.updater = [] {
    return std::expected<host::Plugin, std::string>(host::Plugin{"store", {}, {}});
  };
  EXPECT_EXIT(host::run_setup_hook(hook, shell.app), ::testing::ExitedWithCode(1),
              "\\[host\\] set-up failed: plug-in store is added already");
}

TEST(ShellDeathTest, AStateRegisteredTwiceAborts) {
  auto host = std::make_shared<host::FakeHost>();
  // A bare handle that is not sealed, so the duplicate is the only thing wrong with the second
  // registration.
  host::AppHandle app{host};
  register_shared_states(app);
  EXPECT_DEATH(app.manage(std::make_shared<ScrubSupersede>()),
               "\\[host\\] state .* registered twice");
}

TEST(ShellDeathTest, TheContextThreadsFatalPaths) {
  EXPECT_EQ(create_context_on_thread([] {
              return AppContext{app_windows(), {}};
            }).windows.size(),
            2u);
  EXPECT_EXIT(create_context_on_thread([]() -> AppContext { throw std::runtime_error("boom"); }),
              ::testing::ExitedWithCode(101),
              "\\[shell\\] the application context panicked during creation");
  // 1 << 62 bytes is 4 EiB, more than an address space can map, so the thread cannot be created.
  EXPECT_EXIT(create_context_on_thread([] { return AppContext{}; }, size_t{1} << 62),
              ::testing::ExitedWithCode(1), "\\[shell\\] unable to create thread with 8MiB stack");
}

}  // namespace
}  // namespace vc::shell
