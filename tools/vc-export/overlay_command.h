// vc-export overlay: the connected overlays and burnt-in captions an export
// draws over one frame, on a mid-grey frame.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vc {

// The exit status of the command, or nothing when `command` is not "overlay".
std::optional<int> run_overlay_command(std::string_view command, std::span<char* const> args);

}  // namespace vc
