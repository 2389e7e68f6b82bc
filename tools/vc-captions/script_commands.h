// The vc-captions commands that print the in-memory ASS scripts and texts:
// ass, overlay, fallback, premul, render and sample.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vc {

// The exit status of the command, or nothing when `command` is none of these.
std::optional<int> run_script_command(std::string_view command, std::span<char* const> args);

}  // namespace vc
