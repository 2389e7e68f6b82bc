// Every named command of the shell, as rows of the command table. Each group
// of commands gives its rows; a command not listed is unknown to the host.
#pragma once

#include <vector>

#include "shell/commands/command_table.h"

namespace vc::commands {

inline constexpr const char* kHarnessMediaVariable = "VELLUMCAST_HARNESS_MEDIA";

// The preference setters and get_app_state.
std::vector<ShellCommand> preference_commands();
// harness_report and harness_config.
std::vector<ShellCommand> harness_commands();
// The native menu's and the close-to-launcher handshake's commands.
std::vector<ShellCommand> menu_and_window_commands();

// Every row above, and the frame channel's.
std::vector<ShellCommand> shell_commands();

}  // namespace vc::commands
