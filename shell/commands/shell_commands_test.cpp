/*
 * Invokes harness and close-to-launcher commands through ShellFixture with JSON arguments, and
 * checks the joined table for repeated names. The media variable belongs to the whole process, so
 * its test unsets it when done.
 */
#include "shell/commands/shell_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "shell/commands/commands_testing.h"
#include "shell/window/close_to_launcher.h"

namespace vc::commands {
namespace {

TEST(HarnessConfig, GivesTheMediaOnlyWhenSetToText) {
  ShellFixture f;
  const struct {
    std::optional<std::string> media;
    std::string expected;
  } cases[] = {
      {std::nullopt, "null"},
      {"", "null"},
      {"\xff\xfe", "null"},
      {"talk.mp4", R"("talk.mp4")"},
  };
  for (const auto& c : cases) {
    // The last argument of setenv lets a case overwrite the value left by the case before it; the
    // unset case has to remove it.
    if (c.media) {
      ::setenv(kHarnessMediaVariable, c.media->c_str(), 1);
    } else {
      ::unsetenv(kHarnessMediaVariable);
    }
    EXPECT_EQ(f.invoke("harness_config"), resolved(c.expected)) << c.media.value_or("unset");
  }
  ::unsetenv(kHarnessMediaVariable);
}

TEST(CloseToLauncherCommands, RecordWhetherTheEditorShows) {
  ShellFixture f;
  EXPECT_EQ(f.invoke("set_close_to_launcher", R"({"editorShowing":true})"), resolved("null"));
  // The state is read directly because the command's null answer does not show what was recorded.
  // Both values are sent, so a handler that ignored its argument would fail one of the checks.
  EXPECT_TRUE(window::close_request_state().editor_showing);
  EXPECT_EQ(f.invoke("set_close_to_launcher", R"({"editorShowing":false})"), resolved("null"));
  EXPECT_FALSE(window::close_request_state().editor_showing);
  // A stale answer changes nothing, and still answers null.
  EXPECT_EQ(f.invoke("ack_close_to_launcher", R"({"seq":999,"keepWindow":true})"),
            resolved("null"));
}

TEST(ShellCommands, EachNameIsListedOnce) {
  std::set<std::string_view> names;
  for (const ShellCommand& row : shell_commands())
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
}

}  // namespace
}  // namespace vc::commands
