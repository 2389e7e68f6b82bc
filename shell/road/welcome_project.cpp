/*
 * Puts a ready-made project into the library of a new user, at most once per store as long as the
 * marker can be saved. seed_welcome_project checks the saved marker first, then the recents and
 * the library folder, and only when all of them are empty does it pass the built-in image to
 * write_new_file. The marker is saved after the write, so a failed write leaves it unset and a
 * later call tries again.
 */
#include "shell/road/welcome_project.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/project/launcher_list.h"
#include "shell/app_state/app_state.h"
#include "shell/road/project_lifecycle.h"

namespace vc::road {

namespace fs = std::filesystem;

namespace {

// Entries that cannot be read are skipped; a folder that cannot be read has none.
bool holds_project_file(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return false;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) return false;
    if (is_project_file_name(entries->path())) return true;
  }
  return false;
}

app_state::Result<void> mark_seeded(host::Stores& stores) {
  return app_state::change_app_state(stores, [](app_state::AppState& state) {
    state.welcome_seeded = true;
    return app_state::Result<void>{};
  });
}

std::string errno_text() {
  return std::error_code(errno, std::generic_category()).message();
}

}  // namespace

std::expected<void, std::string> write_new_file(const fs::path& path,
                                                std::span<const unsigned char> bytes) {
  fs::path temporary = path;
  temporary += fmt::format(".{}.tmp", ::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno_text());
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool complete = written == bytes.size() && ::fsync(fd) == 0;
  // Read before close and remove, either of which could overwrite errno.
  std::string failure = complete ? std::string() : errno_text();
  ::close(fd);
  // link fails when the path already exists, where a rename would replace the file. The final name
  // appears only after the full contents were written and synced.
  if (complete && ::link(temporary.c_str(), path.c_str()) != 0) failure = errno_text();
  std::error_code ignored;
  fs::remove(temporary, ignored);
  if (!complete || !failure.empty()) return std::unexpected(failure);
  return {};
}

std::expected<std::optional<fs::path>, std::string> seed_welcome_project(host::Stores& stores) {
  auto state = app_state::load_app_state(stores);
  if (!state) return std::unexpected(state.error());
  if (state->welcome_seeded) return std::nullopt;
  auto library = app_state::resolve_library_dir(stores);
  if (!library) return std::unexpected(library.error());
  // Someone with recents or a project file is not new. Setting the marker here keeps the project
  // from turning up later, when the library has been emptied.
  if (!state->recents.empty() || holds_project_file(*library)) {
    if (auto marked = mark_seeded(stores); !marked) return std::unexpected(marked.error());
    return std::nullopt;
  }
  fs::path path = next_free_project_path(*library, "Welcome");
  if (auto written = write_new_file(path, welcome_project_image()); !written) {
    return std::unexpected("could not write welcome project: " + written.error());
  }
  // The file exists by now, so a marker that cannot be saved is logged and the caller still gets
  // the path.
  if (auto marked = mark_seeded(stores); !marked) {
    fmt::print(stderr, "[shell welcome] failed to persist the welcome marker: {}\n",
               marked.error());
  }
  return path;
}

}  // namespace vc::road
