// Writing whole files so that a failure never leaves a half-written file or
// costs the user the file that was there before.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "core/base/io_error.h"

namespace vc {

// The system's reason alone, worded as in IoError: "Permission denied (os error 13)".
std::string os_error_text(int code);

// Every byte to the descriptor, retrying interrupted and short writes; the
// error names `path`. A write that makes no progress counts as EIO.
[[nodiscard]] std::expected<void, IoError> write_all(int fd, std::span<const std::byte> bytes,
                                                     const std::filesystem::path& path);

// The bytes to a temporary file beside `target`, flushed to disk and then
// renamed over it. On any failure the temporary file is removed and whatever
// was at `target` stays as it was. The temporary name keeps the target's
// extension last (".talk.tmp-<pid>-<n>.mp3"), so that a writer that picks a
// format from the name picks the same one.
[[nodiscard]] std::expected<void, IoError> write_file_replacing(const std::filesystem::path& target,
                                                                std::span<const std::byte> bytes);

// The temporary file write_file_replacing uses for `target`.
std::filesystem::path replacing_temporary_path(const std::filesystem::path& target);

// A file written under its temporary name beside `target` (by the caller or a
// library given path()), then put in place by commit(). Dropped uncommitted,
// whatever was written there is removed and `target` is left as it was.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::filesystem::path target);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  const std::filesystem::path& path() const { return temporary_; }

  // Flushes the file to disk and renames it over the target; on failure the
  // temporary file is removed as well.
  [[nodiscard]] std::expected<void, IoError> commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool settled_ = false;  // renamed into place, or already removed
};

}  // namespace vc
