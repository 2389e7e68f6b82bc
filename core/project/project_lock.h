// One project, one session: an open project holds an exclusive lock on a file
// beside it ("<project>-lock"), so that another process (a second window of the
// program, another engine) cannot open it and interleave its edits with the
// first one's undo log. The lock is the kernel's (flock), so it goes with the
// process and a crash never leaves the project locked; the file is removed
// when the lock is let go. Within one process the lock is shared: its one
// session may open its own project again, as a reopen or a switch does before
// the old session is closed.
//
// The lock is not taken on the project file itself: SQLite's own locks there
// are POSIX record locks, which closing any other descriptor of the file drops,
// and which an emulated flock on a network volume would collide with.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>

#include "core/project/project_error.h"

namespace vc {

class ProjectLock {
 public:
  // The lock of the project at the path, or Io "project is already open in
  // another window: talk.vellumcast" when another session holds it, or Io
  // "cannot open project file talk.vellumcast: <reason>" when the lock file
  // cannot be made.
  [[nodiscard]] static std::expected<ProjectLock, ProjectError> take(
      const std::filesystem::path& project);

  struct Held;  // the descriptor that holds the lock, shared in the process

 private:
  explicit ProjectLock(std::shared_ptr<Held> held) : held_(std::move(held)) {}
  std::shared_ptr<Held> held_;
};

// "<project>-lock", beside the project as its "-wal" and "-shm" are.
std::filesystem::path project_lock_path(const std::filesystem::path& project);

// Io "cannot <action> project file <name>: <the system's reason>", with the errno.
ProjectError cannot_open_project_file(std::string_view action, const std::filesystem::path& path,
                                      int code);

}  // namespace vc
