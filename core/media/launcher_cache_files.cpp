/*
 * Lists a folder's regular ".rgba" files with size and modified time, without throwing on file
 * system errors.
 */
#include "core/media/launcher_cache_files.h"

#include <sys/stat.h>

#include <system_error>

namespace vc {

std::vector<LauncherCacheFile> list_launcher_cache_files(const std::filesystem::path& directory) {
  std::vector<LauncherCacheFile> files;
  std::error_code error;
  // A failed step ends the loop through `error`, and the files found so far are still returned.
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (path.extension() != ".rgba") continue;
    struct stat info {};
    // stat follows links, so a link to a regular file is listed with its target's size and time.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto nanoseconds = static_cast<uint64_t>(info.st_mtim.tv_sec) * 1'000'000'000u +
                             static_cast<uint64_t>(info.st_mtim.tv_nsec);
    files.push_back({nanoseconds, static_cast<uint64_t>(info.st_size), path.string()});
  }
  return files;
}

}  // namespace vc
