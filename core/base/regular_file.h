// A user's file (media, an overlay, a project) is opened only when it is a
// regular file: opening a named pipe blocks until something writes to it, and
// a folder, a socket or a device is no file to read.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "core/base/io_error.h"
#include "core/base/unique_fd.h"

namespace vc {

// "could not open talk.wav: it is a named pipe, not a regular file" when the
// path names something that is not a regular file (links followed); none for a
// regular file or one whose metadata cannot be read, which the open that
// follows reports in its own words.
[[nodiscard]] std::optional<IoError> special_file_refusal(const std::filesystem::path& path);

// The file opened for reading, refused as above. The open itself never blocks,
// even when the file becomes a pipe between a check and the open; reads on the
// descriptor block as usual.
[[nodiscard]] std::expected<UniqueFd, IoError> open_regular_file(const std::filesystem::path& path);

}  // namespace vc
