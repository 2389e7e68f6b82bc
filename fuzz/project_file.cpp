// Project files: the input is written as a project file in a fresh folder,
// opened and loaded. It is refused with its error or opened, never a crash,
// and a refused file is left byte for byte as it was.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/project/project.h"
#include "core/project/session_load.h"
#include "fuzz/harness.h"

namespace {

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string folder = (std::filesystem::temp_directory_path() / "vc-fuzz-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 0;
  const std::filesystem::path file = std::filesystem::path(folder) / "fuzzed.vellumcast";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary) << bytes;

  auto project = vc::open_project(file);
  if (project) {
    auto session = vc::load_project_session(*project);
    (void)session;
  } else {
    vc::fuzz::check(read_bytes(file) == bytes, "a refused project file is left unchanged");
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
