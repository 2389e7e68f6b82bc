// vc-export video: a source's programme (or one range of it) exported to an
// MP4 file by the export driver, with its framing, overlays, caption track and
// audio treatment; Ctrl-C cancels it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vc {

// The exit status of the command, or nothing when `command` is not "video".
std::optional<int> run_video_command(std::string_view command, std::span<char* const> args);

}  // namespace vc
