// What the shell's command table adds to an invoke, which every edit pays:
// one main-thread command and one task + pool command through the table's
// rows (argument reading, run mode, the body's answer), each against the bare
// host CommandTable doing the same work, on the fake host in the same run.
// Goal: under 5 µs per invoke added by the table.
#include <benchmark/benchmark.h>

#include "shell/commands/command_table.h"
#include "shell/host/fake/fake_host.h"

namespace vc::commands {
namespace {

constexpr const char* kArgs = R"({"value":1})";

struct Bench {
  std::shared_ptr<host::FakeHost> host = std::make_shared<host::FakeHost>();
  host::AppHandle app{host};
  host::HostPools pools;
  host::CommandTable bare;
  host::CommandTable table;

  Bench() {
    bare.add("main", [](const Value& args, host::Resolver resolver) {
      auto value = host::command_arg<uint64_t>(args, "main", "value");
      resolver.resolve_json(value ? "null" : "false");
    });
    bare.add("pool", [this](const Value& args, host::Resolver resolver) {
      pools.tasks.spawn([this, args = Value(args), resolver = std::move(resolver)] {
        auto value = host::command_arg<uint64_t>(args, "pool", "value");
        pools.blocking.spawn(
            [value, resolver] { resolver.resolve_json(value ? "null" : "false"); });
      });
    });
    const auto body = [](const CommandCall& call) {
      benchmark::DoNotOptimize(call.args.get<uint64_t>(0));
      return null_answer();
    };
    add_shell_commands(table,
                       {{"main", {arg<uint64_t>("value")}, RunMode::MainThread, body},
                        {"pool", {arg<uint64_t>("value")}, RunMode::TaskPool, body}},
                       app, pools);
  }

  void run(benchmark::State& state, const host::CommandTable& commands, const char* name) {
    for (auto _ : state) {
      auto outcome = host->invoke(commands, name, kArgs);
      benchmark::DoNotOptimize(host->await(outcome));
    }
  }
};

// One command, `name`, through the table's rows or through the bare table.
void BM_Invoke(benchmark::State& state, bool through_rows, const char* name) {
  Bench bench;
  bench.run(state, through_rows ? bench.table : bench.bare, name);
}
BENCHMARK_CAPTURE(BM_Invoke, bare_main_thread, false, "main");
BENCHMARK_CAPTURE(BM_Invoke, table_main_thread, true, "main");
BENCHMARK_CAPTURE(BM_Invoke, bare_task_pool, false, "pool");
BENCHMARK_CAPTURE(BM_Invoke, table_task_pool, true, "pool");

}  // namespace
}  // namespace vc::commands
