// The vc-export commands over the edit a vc-edit script leaves: the FCPXML
// timeline document and the chapter, chapter-mark and description texts.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vc {

// The exit status of the command, or nothing when `command` is none of these.
std::optional<int> run_timeline_command(std::string_view command, std::span<char* const> args);

}  // namespace vc
