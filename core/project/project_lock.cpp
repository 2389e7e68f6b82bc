#include "core/project/project_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/io_error.h"

namespace vc {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the descriptor still names the file at the path: a session letting
// go removes the file while it holds the lock, so a lock taken on the removed
// file is no lock at all and is taken again.
bool still_at(int fd, const std::filesystem::path& file) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && same_file(held, named);
}

}  // namespace

std::filesystem::path project_lock_path(const std::filesystem::path& project) {
  std::filesystem::path file = project;
  file += "-lock";
  return file;
}

ProjectError cannot_open_project_file(std::string_view action, const std::filesystem::path& path,
                                      int code) {
  return io_error(IoError{code, fmt::format("cannot {} project file {}: {}", action,
                                            file_name_for_message(path), std::strerror(code))});
}

// Removed while still held, so that no one can lock the old file after it;
// not when the name has come to stand for another file (a moved folder).
struct ProjectLock::Held {
  Held(std::filesystem::path held_file, int held_fd, const struct stat& status)
      : file(std::move(held_file)), fd(held_fd), device(status.st_dev), inode(status.st_ino) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (still_at(fd, file)) ::unlink(file.c_str());
    ::close(fd);
  }

  std::filesystem::path file;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

namespace {

// The locks this process holds, by their file.
struct HeldLocks {
  std::mutex mutex;
  std::vector<std::weak_ptr<ProjectLock::Held>> held;

  std::shared_ptr<ProjectLock::Held> find(const std::filesystem::path& file) {
    struct stat named {};
    if (::stat(file.c_str(), &named) != 0) return nullptr;
    for (const auto& weak : held) {
      auto lock = weak.lock();
      if (lock && lock->device == named.st_dev && lock->inode == named.st_ino) return lock;
    }
    return nullptr;
  }
};

HeldLocks& held_locks() {
  static HeldLocks locks;
  return locks;
}

std::expected<std::shared_ptr<ProjectLock::Held>, ProjectError> lock_file(
    const std::filesystem::path& project, const std::filesystem::path& file) {
  for (;;) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected(cannot_open_project_file("open", project, errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int code = errno;
      ::close(fd);
      if (code == EWOULDBLOCK) {
        return std::unexpected(io_error(IoError{
            code, "project is already open in another window: " + file_name_for_message(project)}));
      }
      return std::unexpected(cannot_open_project_file("open", project, code));
    }
    struct stat held {};
    if (still_at(fd, file) && ::fstat(fd, &held) == 0) {
      return std::make_shared<ProjectLock::Held>(file, fd, held);
    }
    ::close(fd);
  }
}

}  // namespace

std::expected<ProjectLock, ProjectError> ProjectLock::take(const std::filesystem::path& project) {
  const std::filesystem::path file = project_lock_path(project);
  HeldLocks& locks = held_locks();
  std::lock_guard hold(locks.mutex);
  if (auto shared = locks.find(file)) return ProjectLock(std::move(shared));
  auto held = lock_file(project, file);
  if (!held) return std::unexpected(std::move(held.error()));
  std::erase_if(locks.held, [](const auto& weak) { return weak.expired(); });
  locks.held.push_back(*held);
  return ProjectLock(std::move(*held));
}

}  // namespace vc
