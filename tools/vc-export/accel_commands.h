// vc-export probe and vc-export report: the start-up hardware probe and the
// acceleration report of this machine, as JSON.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vc {

// The exit status of the command, or nothing when `command` is neither.
std::optional<int> run_accel_command(std::string_view command, std::span<char* const> args);

}  // namespace vc
