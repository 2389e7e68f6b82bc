/*
 * Drives the crash commands through a fake host and reads back the report files that telemetry
 * writes to disk. Telemetry is started once for the whole program, on a temporary home, while each
 * Bridge empties the reports folder and registers a new plugin with its own envelope count. A test
 * therefore sees only the files it caused, though breadcrumbs recorded earlier in the process may
 * still be in the scope.
 */
#include "shell/plugins/crash_bridge/crash_bridge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/base/temp_dir_testing.h"
#include "core/json/codec.h"
#include "core/json/node.h"
#include "shell/host/fake/fake_host.h"
#include "shell/observe/telemetry.h"

namespace vc::host {
namespace {

// One home for the test program: GLib reads the XDG folders once.
const std::filesystem::path& reports_folder() {
  // Declared before the folder, so the directory exists when the initializer below runs, and it
  // stays until the program ends.
  static vc::testing::TempDir home;
  static const std::filesystem::path folder = [] {
    // Both variables must be set before init_telemetry, or the reports would go to the folders of
    // whoever runs the tests.
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    (void)observe::init_telemetry();
    return *observe::reports_folder();
  }();
  return folder;
}

// A command table with just the crash plugin in it, together with the host that runs its commands.
struct Bridge {
  Bridge() {
    (void)reports_folder();
    // Removes what earlier tests wrote; otherwise the exact counts of reports would depend on the
    // order of the tests.
    std::filesystem::remove_all(reports_folder());
    PluginBuilder plugins("/nowhere");
    plugins.add(crash_bridge_plugin());
    plugins.register_commands(commands);
  }
  InvokeOutcome invoke(std::string name, std::string args_json) {
    // The host may answer later, so the outcome is awaited before it is compared.
    auto outcome = host->invoke(commands, std::move(name), std::move(args_json));
    return host->await(outcome);
  }
  std::vector<Value> reports() const {
    std::vector<Value> read;
    for (const auto& file : observe::report_files(reports_folder())) {
      std::ifstream in(file);
      // A file that is not valid JSON has no value to take here; the tests rely on complete
      // reports.
      read.push_back(*parse_value(std::string(std::istreambuf_iterator<char>(in), {})));
    }
    return read;
  }
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  CommandTable commands;
};

TEST(CrashBridge, APageBreadcrumbIsInTheNextReport) {
  Bridge bridge;
  ASSERT_EQ(bridge.invoke("crash.breadcrumb",
                          R"({"category":"ui","level":"info","message":"opened","data":{"n":1}})"),
            InvokeOutcome("null"));
  ASSERT_EQ(bridge.invoke("crash.envelope", R"({"level":"warning","message":"after"})"),
            InvokeOutcome("null"));
  const std::vector<Value> reports = bridge.reports();
  ASSERT_EQ(reports.size(), 1u);
  const Value& crumbs = *reports[0].find("breadcrumbs");
  // The last crumb is checked and not the number of crumbs, since the scope can hold older ones.
  const Value& last = crumbs.elements().back();
  EXPECT_EQ(last.find("category")->as_string(), "ui");
  EXPECT_EQ(last.find("message")->as_string(), "opened");
  EXPECT_EQ(to_json_text(*last.find("data")), R"({"n":1})");
}

TEST(CrashBridge, AnEnvelopeWritesOneReportWithItsTags) {
  Bridge bridge;
  ASSERT_EQ(bridge.invoke("crash.envelope",
                          R"({"level":"error","message":"x","tags":{"t":"1"},"extras":{"e":[2]}})"),
            InvokeOutcome("null"));
  const std::vector<Value> reports = bridge.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].find("level")->as_string(), "error");
  EXPECT_EQ(reports[0].find("message")->as_string(), "x");
  EXPECT_EQ(to_json_text(*reports[0].find("tags")), R"({"t":"1"})");
  EXPECT_EQ(to_json_text(*reports[0].find("extras")), R"({"e":[2]})");
}

TEST(CrashBridge, RefusesAnUnknownLevelAndOversizedArguments) {
  Bridge bridge;
  // The 70 KiB of filler plus 51 bytes of JSON around it make 71731 bytes, over the 65536 allowed,
  // while the message stays at one byte. So it is the limit on the whole arguments that refuses.
  const std::string big_args =
      R"({"level":"error","message":"x","extras":{"big":")" + std::string(70 * 1024, 'a') + "\"}}";
  struct Case {
    std::string command;
    std::string args;
    std::string refusal;
  };
  const Case cases[] = {
      {"crash.envelope", R"({"level":"loud","message":"x"})",
       "invalid args `level` for command `crash.envelope`: unknown variant `loud`, expected one of "
       "`debug`, `info`, `warning`, `error`, `fatal`"},
      {"crash.breadcrumb", R"({"category":"c","level":"loud","message":"x"})",
       "invalid args `level` for command `crash.breadcrumb`: unknown variant `loud`, expected one "
       "of `debug`, `info`, `warning`, `error`, `fatal`"},
      {"crash.envelope", big_args,
       fmt::format("invalid args `args` for command `crash.envelope`: payload of {} bytes is over "
                   "65536",
                   big_args.size())},
      {"crash.envelope", R"({"level":"error","message":")" + std::string(8193, 'm') + "\"}",
       "invalid args `message` for command `crash.envelope`: message of 8193 bytes is over 8192"},
      {"crash.breadcrumb", R"({"category":"c","level":"info","message":"x","data":[1]})",
       "invalid args `data` for command `crash.breadcrumb`: data must be an object"},
  };
  // One bridge serves all the cases, so the check after the loop covers them together: a refused
  // command leaves no report behind.
  for (const Case& c : cases) {
    EXPECT_EQ(bridge.invoke(c.command, c.args), InvokeOutcome(std::unexpected(c.refusal)))
        << c.args.substr(0, 60);
  }
  EXPECT_TRUE(bridge.reports().empty());
}

// Needs a bridge of its own, because the allowance belongs to the plugin that the bridge
// registers.
TEST(CrashBridge, OnlyTwentyPageReportsAreWrittenInARun) {
  Bridge bridge;
  for (size_t i = 0; i < kPageReportsPerRun; ++i) {
    ASSERT_EQ(bridge.invoke("crash.envelope", R"({"level":"error","message":"loop"})"),
              InvokeOutcome("null"));
  }
  EXPECT_EQ(bridge.reports().size(), kPageReportsPerRun);
  ::testing::internal::CaptureStderr();
  // Two calls over the limit: number 21 prints the notice and number 22 must not repeat it. Both
  // still resolve with null.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(bridge.invoke("crash.envelope", R"({"level":"error","message":"loop"})"),
              InvokeOutcome("null"));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[telemetry] too many page reports this run; dropping the rest\n");
  // Still 20, so the two extra calls wrote nothing.
  EXPECT_EQ(bridge.reports().size(), kPageReportsPerRun);
}

}  // namespace
}  // namespace vc::host
