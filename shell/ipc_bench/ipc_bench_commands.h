// The measurement commands: benchmark_corpus_match, and the IPC frame probe's
// ipc_bench_frames and ipc_bench_ack. They reject with plain texts.
#pragma once

#include <vector>

#include "shell/commands/command_table.h"

namespace vc::ipc_bench {

std::vector<commands::ShellCommand> ipc_bench_commands();

}  // namespace vc::ipc_bench
