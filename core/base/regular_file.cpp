/*
 * Opens a path for reading only when it leads to a regular file, and words the refusal otherwise.
 * One function judges the path by itself; the other opens first and judges the descriptor, so a
 * path replaced in between cannot change the answer.
 */
#include "core/base/regular_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace vc {

namespace {

std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a file";
}

std::optional<IoError> refusal_of(const struct stat& status, const std::filesystem::path& path) {
  if (S_ISREG(status.st_mode)) return std::nullopt;
  // The error code is 0 because no system call failed here.
  return IoError{0, fmt::format("could not open {}: it is {}, not a regular file",
                                file_name_for_message(path), kind_of(status.st_mode))};
}

}  // namespace

std::optional<IoError> special_file_refusal(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return refusal_of(status, path);
}

std::expected<UniqueFd, IoError> open_regular_file(const std::filesystem::path& path) {
  int fd = -1;
  do {
    // Without O_NONBLOCK, opening a pipe that has no writer would wait here, before its type could
    // be checked.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(io_error_from_errno("open", path, errno));
  UniqueFd file(fd);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return std::unexpected(io_error_from_errno("open", path, errno));
  }
  if (auto refused = refusal_of(status, path)) return std::unexpected(std::move(*refused));
  // The flag was needed only for the open, so it is cleared while the other status flags are kept.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(io_error_from_errno("open", path, errno));
  }
  return file;
}

}  // namespace vc
