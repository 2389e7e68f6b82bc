#include "core/base/file_write.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "core/base/unique_fd.h"

namespace vc {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

std::expected<void, IoError> write_all(int fd, std::span<const std::byte> bytes,
                                       const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(io_error_from_errno("write", path, errno));
    if (written == 0) return std::unexpected(io_error_from_errno("write", path, EIO));
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

std::filesystem::path replacing_temporary_path(const std::filesystem::path& target) {
  // One name per writer, so that two exports to one target never share it.
  static std::atomic<uint64_t> counter{0};
  const std::string name = "." + target.stem().string() + ".tmp-" + std::to_string(::getpid()) +
                           "-" + std::to_string(counter++) + target.extension().string();
  return target.parent_path() / name;
}

namespace {

// The whole content on disk before the rename, so that the new name never
// points at a file a crash could leave short.
std::expected<void, IoError> write_synced(int fd, std::span<const std::byte> bytes,
                                          const std::filesystem::path& target) {
  if (auto written = write_all(fd, bytes, target); !written) return written;
  if (::fsync(fd) != 0) return std::unexpected(io_error_from_errno("write", target, errno));
  return {};
}

}  // namespace

std::expected<void, IoError> write_file_replacing(const std::filesystem::path& target,
                                                  std::span<const std::byte> bytes) {
  const std::filesystem::path temporary = replacing_temporary_path(target);
  std::expected<void, IoError> done;
  {
    const UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file) return std::unexpected(io_error_from_errno("create", target, errno));
    done = write_synced(file.get(), bytes, target);
  }
  if (done && ::rename(temporary.c_str(), target.c_str()) != 0) {
    done = std::unexpected(io_error_from_errno("replace", target, errno));
  }
  if (!done) ::unlink(temporary.c_str());
  return done;
}

}  // namespace vc
