// For the plug-ins' tests: a file's whole content.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vc::host::testing {

// Empty when the file cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vc::host::testing
