/*
 * Replaces a file by writing the new content under a temporary name beside it and renaming that
 * over the target. write_file_replacing runs the steps in order: ReplacingFile picks the name,
 * write_all fills the file, and commit() flushes and renames it. Until commit() has set settled_,
 * the destructor removes the temporary file, so an early return cleans up after itself.
 */
#include "core/base/file_write.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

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
    // Keeps only what is still to be written: if 4 of 10 bytes were taken, the next round offers
    // the last 6.
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

std::filesystem::path replacing_temporary_path(const std::filesystem::path& target) {
  // One name per writer, so that two exports to one target never share it.
  static std::atomic<uint64_t> counter{0};
  // The process id keeps two processes apart, and the counter keeps apart the writers within one
  // process.
  const std::string name = "." + target.stem().string() + ".tmp-" + std::to_string(::getpid()) +
                           "-" + std::to_string(counter++) + target.extension().string();
  // The target's own folder is used because rename cannot move a file across file systems.
  return target.parent_path() / name;
}

ReplacingFile::ReplacingFile(std::filesystem::path target)
    : target_(std::move(target)), temporary_(replacing_temporary_path(target_)) {}

ReplacingFile::~ReplacingFile() {
  if (!settled_) ::unlink(temporary_.c_str());
}

// The whole content on disk before the rename, so that the new name never
// points at a file a crash could leave short.
std::expected<void, IoError> ReplacingFile::commit() {
  std::expected<void, IoError> done;
  {
    // The file is opened again by name because its writer may have been a library that has closed
    // its own descriptor; fsync flushes the file's data whichever descriptor wrote it.
    const UniqueFd file(::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file || ::fsync(file.get()) != 0) {
      done = std::unexpected(io_error_from_errno("write", target_, errno));
    }
  }
  if (done && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    done = std::unexpected(io_error_from_errno("replace", target_, errno));
  }
  if (!done) ::unlink(temporary_.c_str());
  // Set on success and failure alike, since by now the temporary name has been renamed or unlinked
  // and the destructor must leave it alone.
  settled_ = true;
  return done;
}

std::expected<void, IoError> write_file_replacing(const std::filesystem::path& target,
                                                  std::span<const std::byte> bytes) {
  ReplacingFile replacing(target);
  {
    // O_EXCL makes the open fail if the name already exists, instead of writing into that file.
    // The inner block closes the descriptor before commit() opens the file again.
    const UniqueFd file(
        ::open(replacing.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file) return std::unexpected(io_error_from_errno("create", target, errno));
    if (auto written = write_all(file.get(), bytes, target); !written) return written;
  }
  return replacing.commit();
}

}  // namespace vc
