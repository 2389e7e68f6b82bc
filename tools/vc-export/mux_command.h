// vc-export mux: generated frames and programme audio through the MP4 muxer,
// as a render sink feeds it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vc {

// The exit status of the command, or nothing when `command` is not "mux".
std::optional<int> run_mux_command(std::string_view command, std::span<char* const> args);

}  // namespace vc
