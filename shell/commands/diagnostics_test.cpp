/*
 * Runs the diagnostics rows on the fake host from a table of their own, with a machine probe that
 * counts its calls. One test checks that two invokes share a single probe, the other that both
 * commands answer while the test itself holds the dispatcher mutex.
 */
#include "shell/commands/diagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "shell/app/shared_states.h"
#include "shell/commands/commands_testing.h"

namespace vc::commands {
namespace {

using namespace std::chrono_literals;

host::HostInfo probed_machine() {
  host::HostInfo info;
  info.description = "Test Machine · Linux";
  info.cpu_cores = 8;
  info.os = "Linux";
  return info;
}

// The diagnostics rows over the fake host, with a machine probe that counts.
struct DiagnosticsFixture : ShellFixture {
  std::atomic<int> probes = 0;
  // Declared after the counter its probe increments, so it is destroyed first.
  host::HostInfoCache machine{[this] {
    ++probes;
    return probed_machine();
  }};
  host::CommandTable table;

  DiagnosticsFixture() {
    // The source goes through the cache, as a direct call to the probe would count once per
    // invoke.
    add_shell_commands(table, diagnostics_commands({[this] { return machine.get(); }}), app,
                       *shell.pools);
  }
  std::future<host::InvokeAnswer> start(std::string name, std::string args = "{}") {
    return host->invoke_answer(table, std::move(name), std::move(args));
  }
};

TEST(HostInfoCommand, ProbesTheMachineOnceAndGivesEqualRecords) {
  DiagnosticsFixture f;
  // Both are started before either is awaited, so they may overlap and the cache has to cope with
  // two callers.
  auto first = f.start("host_info");
  auto second = f.start("host_info");
  const host::InvokeAnswer expected =
      resolved(host::host_info_json(host::package_version(), probed_machine()));
  EXPECT_EQ(f.host->await(first), expected);
  EXPECT_EQ(f.host->await(second), expected);
  EXPECT_EQ(f.probes, 1);
}

// A command that waited for the dispatcher mutex would not answer while the
// test holds it; the cap only stops a hang.
TEST(DiagnosticsCommands, AnswerWhileTheDispatcherMutexIsHeld) {
  DiagnosticsFixture f;
  std::optional<shell::DispatcherMutex::Guard> held(shell::dispatcher_mutex(f.app).lock());
  for (const char* name : {"host_info", "get_dialog_dir"}) {
    // Both commands get the same arguments; host_info has none in its row and does not read the
    // key.
    auto answer = f.start(name, R"({"key":"importMedia"})");
    const auto cap = std::chrono::steady_clock::now() + 300s;
    while (answer.wait_for(0s) != std::future_status::ready &&
           std::chrono::steady_clock::now() < cap) {
      // The main-thread queue is drained here because nothing else runs it during the wait; the
      // short sleep is taken only when there was no work.
      if (f.host->drain_main() == 0) answer.wait_for(1ms);
    }
    EXPECT_EQ(answer.wait_for(0s), std::future_status::ready) << name;
    // On a failure the mutex is released before the await below, which could otherwise wait
    // forever on a command blocked by this test.
    if (answer.wait_for(0s) != std::future_status::ready) held.reset();
    EXPECT_EQ(std::get<host::InvokeOutcome>(f.host->await(answer)).has_value(), true) << name;
  }
}

}  // namespace
}  // namespace vc::commands
