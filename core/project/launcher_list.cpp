/*
 * Builds the launcher's project list from file names and times, then runs a small pool of threads
 * that peek at the files. Recent projects and folder files pass through one set of canonical
 * paths, which drops repeats, and one comparator orders what is left. The workers share an index
 * from which they claim paths, and a process-wide newest request id. A caller notes its id before
 * running the pool; once a larger id is noted, the older pool winds down.
 */
#include "core/project/launcher_list.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/base/atomic_max.h"
#include "core/base/path_compare.h"
#include "core/base/utf8.h"
#include "core/edit/text_keys.h"
#include "core/project/project_error.h"

namespace vc {
namespace {

namespace fs = std::filesystem;

// Canonicalising fails for a missing file; the path as given then serves as the key, so a deleted
// recent project still gets an entry.
fs::path canonical_or_given(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  return error ? path : canonical;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Strictly less, so the newest request itself goes on: with 7 noted, request 6 stops and request 7
// runs.
bool superseded(uint64_t request_id) {
  return request_id < launcher_list_newest_request().load();
}

}  // namespace

std::vector<LauncherEntry> list_project_files(const fs::path& library,
                                              std::span<const std::string> recent_paths) {
  const fs::path canonical_library = canonical_or_given(library);
  std::unordered_set<fs::path, PathHash, SamePath> seen;
  std::vector<LauncherEntry> entries;
  for (const std::string& recent : recent_paths) {
    const fs::path canonical = canonical_or_given(recent);
    // The first spelling wins: of lib/./a.vellumcast and lib/a.vellumcast, the one given first is
    // listed, with its text unchanged.
    if (!seen.insert(canonical).second) continue;
    entries.push_back(
        launcher_entry(recent, recent, same_path(canonical.parent_path(), canonical_library)));
  }
  for (const fs::path& file : list_dir_project_files(library)) {
    if (!seen.insert(canonical_or_given(file)).second) continue;
    entries.push_back(launcher_entry(file, display_path(file), true));
  }
  std::ranges::stable_sort(entries, launcher_project_order);
  return entries;
}

std::vector<fs::path> list_dir_project_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return files;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const fs::path& path = it->path();
    // Kept apart from the iteration's own error, so an entry whose type cannot be read is skipped
    // and the listing goes on.
    std::error_code unreadable;
    if (is_project_file_name(path) && fs::is_regular_file(path, unreadable)) {
      files.push_back(path);
    }
  }
  std::ranges::sort(files);
  return files;
}

bool is_project_file_name(const fs::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || !is_valid_utf8(name) || name.starts_with('.')) return false;
  const std::string extension = path.extension().native();  // with its dot
  // The size test counts the dot and comes first, so an empty extension never reaches substr(1),
  // which would throw.
  return extension.size() == kProjectExtension.size() + 1 &&
         equals_ignoring_ascii_case(std::string_view(extension).substr(1), kProjectExtension);
}

LauncherEntry launcher_entry(const fs::path& path, std::string display, bool in_library) {
  LauncherEntry entry;
  entry.path = std::move(display);
  entry.name = display_path(path.stem());
  entry.in_library = in_library;
  std::error_code error;
  // A NUL byte would cut the path short in the system call and test some other file, so it is
  // ruled out first.
  entry.available =
      path.native().find('\0') == std::string::npos && fs::is_regular_file(path, error);
  entry.modified_ms = project_modified_ms(path);
  return entry;
}

bool launcher_project_order(const LauncherEntry& a, const LauncherEntry& b) {
  // Settles the case of one missing time first; after it, both entries have a time or neither has,
  // so the next line may read both.
  if (a.modified_ms.has_value() != b.modified_ms.has_value()) return a.modified_ms.has_value();
  if (a.modified_ms && *a.modified_ms != *b.modified_ms) return *a.modified_ms > *b.modified_ms;
  const std::string a_name = lowercase_text(a.name);
  const std::string b_name = lowercase_text(b.name);
  if (a_name != b_name) return a_name < b_name;
  return a.path < b.path;
}

std::atomic<uint64_t>& launcher_list_newest_request() {
  static std::atomic<uint64_t> newest{0};
  return newest;
}

void note_launcher_list_request(uint64_t request_id) {
  raise_atomic_max(launcher_list_newest_request(), request_id);
}

size_t launcher_peek_worker_count(size_t path_count) {
  return std::min(std::max<size_t>(path_count, 1), kMaxLauncherPeekWorkers);
}

void run_launcher_peek_pool(uint64_t request_id, std::span<const std::string> paths,
                            const LauncherPeekEmit& emit) {
  // Declared before the workers so that it is destroyed after they have joined, since their
  // threads use it by reference.
  std::atomic<size_t> next_index{0};
  std::vector<std::jthread> workers;
  for (size_t i = 0; i < launcher_peek_worker_count(paths.size()); ++i) {
    workers.emplace_back([&] { run_launcher_peek_worker(request_id, paths, next_index, emit); });
  }
}  // the workers join here

void run_launcher_peek_worker(uint64_t request_id, std::span<const std::string> paths,
                              std::atomic<size_t>& next_index, const LauncherPeekEmit& emit) {
  while (!superseded(request_id)) {
    const size_t index = next_index.fetch_add(1);
    if (index >= paths.size()) return;
    LauncherPeekResult result = peek_project_for_launcher(paths[index]);
    if (superseded(request_id)) return;
    emit(request_id, paths[index], result);
  }
}

}  // namespace vc
