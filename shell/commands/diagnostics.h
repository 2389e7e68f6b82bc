// The queries of the file dialogs and the diagnostics pages: get_dialog_dir,
// host_info and acceleration_report. Each runs on the blocking pool without
// the dispatcher mutex, so it answers while an engine operation holds it, and
// rejects with a plain text.
#pragma once

#include <functional>
#include <vector>

#include "shell/commands/command_table.h"
#include "shell/host_info/host_info.h"

namespace vc::commands {

// Where host_info takes the machine's record from: the process's, probed once.
struct DiagnosticsSources {
  std::function<host::HostInfo()> machine = &host::cached_host_info;
};

std::vector<ShellCommand> diagnostics_commands(DiagnosticsSources sources = {});

}  // namespace vc::commands
