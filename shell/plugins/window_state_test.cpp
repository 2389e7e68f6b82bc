/*
 * Runs the window-state plug-in over a fake host and checks what passes from one run to the next.
 * A run places and closes windows; the test then reads window-state.json or builds the same labels
 * in a new run over the same folder. The cases are a round trip of two windows, a splash record
 * that is neither used nor rewritten, and bad input of two kinds: a record of the wrong shape and
 * text that is not JSON.
 */
#include "shell/plugins/window_state.h"

#include <gtest/gtest.h>

#include "core/base/temp_dir_testing.h"
#include "shell/host/fake/fake_host.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/plugins_testing.h"

namespace vc::host {
namespace {

WindowDefinition window(std::string label, bool visible) {
  WindowDefinition definition;
  definition.label = std::move(label);
  definition.title = "Vellumcast";
  definition.visible = visible;
  return definition;
}

// One run of a program: a fake host with the window-state plug-in over a
// config folder that outlives it.
struct ProgramRun {
  explicit ProgramRun(const std::filesystem::path& config) { window_state_plugin(app, config); }
  // Declared before app, which is initialised from it; the constructor's body runs once both
  // exist.
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  AppHandle app{host};
};

TEST(WindowState, AWindowComesBackWhereItWasClosed) {
  const vc::testing::TempDir config;
  const WindowPlacement moved{140, 90, {1000, 640}, false};
  const WindowPlacement maximized{20, 10, {1100, 700}, true};
  {
    // The block ends the first run before the file is read, so the second run can know the
    // placements only from disk.
    ProgramRun run(config.path());
    ASSERT_TRUE(run.app.create_window(window("main", false)));
    EXPECT_EQ(run.host->placement("main"), std::nullopt);
    ASSERT_TRUE(run.app.window("main")->show());
    run.host->place_window("main", moved);
    ASSERT_TRUE(run.app.create_window(window("editor", true)));
    run.host->place_window("editor", maximized);
    // No window is closed by hand here: the exit itself has to lead to both records being written.
    run.app.request_exit();
  }
  EXPECT_EQ(testing::read_file(config / "window-state.json"),
            R"({"editor":{"height":700,"maximized":true,"width":1100,"x":20,"y":10},)"
            R"("main":{"height":640,"maximized":false,"width":1000,"x":140,"y":90}})");
  ProgramRun again(config.path());
  ASSERT_TRUE(again.app.create_window(window("main", false)));
  ASSERT_TRUE(again.app.create_window(window("editor", true)));
  EXPECT_EQ(again.host->placement("main"), moved);
  EXPECT_EQ(again.host->placement("editor"), maximized);
  // Shown at close, yet built with its definition's visibility.
  EXPECT_FALSE(again.host->windows().at("main").visible);
}

TEST(WindowState, TheSplashIsNeverKept) {
  const vc::testing::TempDir config;
  config.write("window-state.json",
               R"({"splashscreen":{"x":5,"y":5,"width":900,"height":900,"maximized":true}})");
  {
    ProgramRun run(config.path());
    ASSERT_TRUE(run.app.create_window(window("splashscreen", true)));
    EXPECT_EQ(run.host->placement("splashscreen"), std::nullopt);
    run.host->place_window("splashscreen", {300, 200, {480, 360}, false});
    ASSERT_TRUE(run.app.window("splashscreen")->close());
  }
  // A save would have put the keys in sorted order, as in the round trip above, where height comes
  // first. Finding x still first shows that the close wrote nothing.
  EXPECT_EQ(testing::read_file(config / "window-state.json"),
            R"({"splashscreen":{"x":5,"y":5,"width":900,"height":900,"maximized":true}})");
}

TEST(WindowState, AnUnreadableFileStartsAfreshAndIsReplacedAtTheNextClose) {
  const vc::testing::TempDir config;
  // This is valid JSON, but "wide" is no int, so it is the conversion of the record that fails,
  // not the parsing.
  config.write("window-state.json", R"({"main":{"x":1,"y":2,"width":"wide"}})");
  ProgramRun run(config.path());
  ASSERT_TRUE(run.app.create_window(window("main", true)));
  EXPECT_EQ(run.host->placement("main"), std::nullopt);
  config.write("window-state.json", "not json");
  ProgramRun broken(config.path());
  ASSERT_TRUE(broken.app.create_window(window("main", true)));
  // A close after the failed load must still save, which shows that the keeper went on with a
  // working store.
  broken.host->place_window("main", {7, 8, {900, 600}, false});
  ASSERT_TRUE(broken.app.window("main")->close());
  EXPECT_EQ(testing::read_file(config / "window-state.json"),
            R"({"main":{"height":600,"maximized":false,"width":900,"x":7,"y":8}})");
}

}  // namespace
}  // namespace vc::host
