// The launcher's list of projects: the recent projects and the project files
// of the library folder, newest first, found from the file system alone so
// that the list is answered at once; then one peek per listed project on a
// pool of at most four workers, each result handed to the caller as it comes.
// A newer list request makes the workers of an older one stop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/project/launcher_peek.h"

namespace vc {

inline constexpr std::string_view kProjectExtension = "vellumcast";
inline constexpr size_t kMaxLauncherPeekWorkers = 4;

// Recents first in the given order (a recent project in the library folder
// keeps its recent entry, marked in_library), then the library's other project
// files; ordered by launcher_project_order. Never fails.
[[nodiscard]] std::vector<LauncherEntry> list_project_files(
    const std::filesystem::path& library, std::span<const std::string> recent_paths);

// The project files directly inside the folder (links followed), by path;
// empty when the folder cannot be listed.
[[nodiscard]] std::vector<std::filesystem::path> list_dir_project_files(
    const std::filesystem::path& folder);

// A UTF-8 file name not starting with "." whose extension is "vellumcast" in
// any ASCII case.
[[nodiscard]] bool is_project_file_name(const std::filesystem::path& path);

[[nodiscard]] LauncherEntry launcher_entry(const std::filesystem::path& path, std::string display,
                                           bool in_library);

// Whether a is listed before b: entries with a time first, newest first; then
// by lower-cased name, then by path, as bytes.
[[nodiscard]] bool launcher_project_order(const LauncherEntry& a, const LauncherEntry& b);

// The largest list request id seen in this process.
[[nodiscard]] std::atomic<uint64_t>& launcher_list_newest_request();
// Raises it to the id unless it is already larger.
void note_launcher_list_request(uint64_t request_id);

// Called from the pool's workers, possibly at the same time.
using LauncherPeekEmit = std::function<void(uint64_t request_id, const std::string& path,
                                            const LauncherPeekResult& result)>;

// min(max(paths, 1), 4).
[[nodiscard]] size_t launcher_peek_worker_count(size_t path_count);

// Peeks every path on its workers and returns when each result has been
// emitted or dropped because a newer request arrived.
void run_launcher_peek_pool(uint64_t request_id, std::span<const std::string> paths,
                            const LauncherPeekEmit& emit);

// One worker: claims the next path until none is left or the request is
// superseded; a peek that finishes after a newer request arrived is dropped.
void run_launcher_peek_worker(uint64_t request_id, std::span<const std::string> paths,
                              std::atomic<size_t>& next_index, const LauncherPeekEmit& emit);

}  // namespace vc
