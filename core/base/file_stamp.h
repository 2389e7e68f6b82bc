// The size and modified time of a file, which together tell whether it was
// rewritten since a cached fact about it was taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vc {

struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

struct FileStamp {
  uint64_t size = 0;
  FileTime modified;  // st_mtim, with its nanoseconds
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file the path names (links followed), or none when the
// file cannot be inspected.
std::optional<FileStamp> read_file_stamp(const std::filesystem::path& path);

}  // namespace vc
