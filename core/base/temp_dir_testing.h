// For tests: a fresh folder in the system's temporary directory, removed with
// everything in it when the test ends, and the output of a command run there.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vc::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vc-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Canonical, so that tests can compare with what the file system reports.
    path_ = std::filesystem::canonical(pattern);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

  // Writes `content` to the file at `relative`, creating its folders.
  std::filesystem::path write(const std::filesystem::path& relative,
                              std::string_view content = "") const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// What `sh -c command` prints on standard output, and its exit status.
struct CommandOutput {
  std::string out;
  int status = -1;
};

inline CommandOutput run_command(const std::string& command) {
  CommandOutput result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char block[4096];
  size_t got = 0;
  while ((got = ::fread(block, 1, sizeof block, pipe)) > 0) result.out.append(block, got);
  result.status = ::pclose(pipe);
  return result;
}

}  // namespace vc::testing
