/*
 * Takes the size and modified time from a single stat call, after refusing a path with a NUL byte,
 * which c_str() would cut short.
 */
#include "core/base/file_stamp.h"

#include <sys/stat.h>

#include "core/base/io_error.h"

namespace vc {

std::optional<FileStamp> read_file_stamp(const std::filesystem::path& path) {
  if (nul_byte_refusal("path", path)) return std::nullopt;
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0 || facts.st_size < 0) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(facts.st_size),
                   FileTime{facts.st_mtim.tv_sec, facts.st_mtim.tv_nsec}};
}

}  // namespace vc
