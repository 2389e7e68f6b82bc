/*
 * Binds the corpus match and the frame probe to commands that a page can invoke. The handlers read
 * their arguments by position, so the numbers given to args.get must follow the order of the
 * arguments in the table at the end. A burst and its acknowledgements are separate commands that
 * meet in the one record of ipc_bench_flow, which lets an acknowledgement free frames while the
 * burst still runs.
 */
#include "shell/ipc_bench/ipc_bench_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/env.h"
#include "shell/host/channel.h"
#include "shell/ipc_bench/corpus.h"
#include "shell/ipc_bench/frame_probe.h"

namespace vc::ipc_bench {
namespace {

using commands::arg;
using commands::CommandCall;

host::InvokeAnswer benchmark_corpus_match(const CommandCall& call) {
  return commands::json_answer(match_benchmark_corpus(kBenchmarkCorpus, benchmark_corpus_cache(),
                                                      call.args.get<std::string>(0),
                                                      call.args.get<double>(1)));
}

host::InvokeAnswer ipc_bench_frames(const CommandCall& call) {
  // Read on every call, so that a test may switch the probe on and off.
  if (!env_switch(kIpcBenchVariable, kOnForOneOrTrue)) {
    return host::InvokeOutcome(std::unexpected(std::string(kIpcBenchOff)));
  }
  const auto& channel = call.args.get<host::ChannelHandle>(0);
  const ProbeBurst burst{call.args.get<uint32_t>(1), call.args.get<uint32_t>(2),
                         call.args.get<uint32_t>(3), call.args.get<double>(4),
                         call.args.get<std::optional<uint64_t>>(5)};
  // The lambda can hold the channel by reference because the burst is over before this handler
  // returns.
  auto stats = run_ipc_bench_frames(burst, ipc_bench_flow(),
                                    [&channel](auto bytes) { return channel.send(bytes); });
  if (!stats) return host::InvokeOutcome(std::unexpected(std::move(stats.error())));
  return commands::json_answer(*stats);
}

host::InvokeAnswer ipc_bench_ack(const CommandCall& call) {
  // The page sends only a count, so the acknowledgement is recorded under the generation current
  // at this moment.
  FrameFlowState& flow = ipc_bench_flow();
  (void)record_frame_ack(flow, flow.generation.load(), call.args.get<uint64_t>(0),
                         FrameFlowClock::now());
  return commands::null_answer();
}

}  // namespace

std::vector<commands::ShellCommand> ipc_bench_commands() {
  using commands::RunMode;
  // The two commands that may block, on reading a file or on sleeping between frames, run as
  // TaskPool; the acknowledgement only updates the record and runs as Task.
  return {
      {"benchmark_corpus_match",
       {arg<std::string>("path"), arg<double>("seconds")},
       RunMode::TaskPool,
       &benchmark_corpus_match},
      {"ipc_bench_frames",
       {arg<host::ChannelHandle>("channel"), arg<uint32_t>("width"), arg<uint32_t>("height"),
        arg<uint32_t>("count"), arg<double>("fps"), arg<std::optional<uint64_t>>("maxInFlight")},
       RunMode::TaskPool,
       &ipc_bench_frames},
      {"ipc_bench_ack", {arg<uint64_t>("received")}, RunMode::Task, &ipc_bench_ack},
  };
}

}  // namespace vc::ipc_bench
