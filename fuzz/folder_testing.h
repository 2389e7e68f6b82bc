// For the sandbox tests: what a folder holds, to compare before and after.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace vc::fuzz::testing {

// Every entry beneath the folder by its relative path, with a regular file's
// bytes (a long file by its size, so that a failure prints briefly). Only
// regular files are read: opening a named pipe waits for a writer.
inline constexpr size_t kShownBytes = 256;

inline std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string bytes;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
      if (bytes.size() > kShownBytes) bytes = std::to_string(bytes.size()) + " bytes";
    }
    found[std::filesystem::relative(entry.path(), folder).string()] = bytes;
  }
  return found;
}

}  // namespace vc::fuzz::testing
