// Project files: the input is a project file, opened and loaded. It is refused
// with its error or opened, never a crash, and a refused file is left byte for
// byte as it was, with nothing made beside it, unless it was refused part-way
// through its migrations: then the copy made before them holds it as it was.
//
// SQLite keeps the file in memory (memory_vfs.h); a stand-in with the same
// bytes on a memory file system serves what the store does with the file
// system beside SQLite (its stat, lock file and copy before migrating).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/project/project.h"
#include "core/project/session_load.h"
#include "fuzz/harness.h"
#include "fuzz/memory_vfs.h"

namespace {

// The process's folder, removed when it ends.
struct Scratch {
  Scratch() {
    vc::fuzz::install_memory_vfs();
    folder = std::filesystem::canonical(
        vc::fuzz::make_unique_folder(vc::fuzz::scratch_parent(), "project-"));
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
};

const std::filesystem::path& project_path() {
  static const Scratch scratch;
  static const std::filesystem::path path = scratch.folder / "fuzzed.vellumcast";
  return path;
}

bool folder_holds_only(const std::filesystem::path& file) {
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path() != file) return false;
  }
  return true;
}

// The NAME.bak-vN copy that the open makes before migrating, when it made one.
std::optional<std::filesystem::path> copy_before_migrating(const std::filesystem::path& file) {
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(file.filename().string() + ".bak-v")) {
      return entry.path();
    }
  }
  return std::nullopt;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void empty_folder_but(const std::filesystem::path& file) {
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path() != file) std::filesystem::remove_all(entry.path());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& file = project_path();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  vc::fuzz::put_memory_file(file.string(), bytes);
  {
    auto project = vc::open_project(file);
    if (project) {
      auto session = vc::load_project_session(*project);
      (void)session;
    } else if (const auto copy = copy_before_migrating(file)) {
      // A migration that fails after earlier ones were committed keeps them, so
      // that a later open resumes; the copy made before the first holds the file.
      vc::fuzz::check(read_file(*copy) == bytes,
                      "a file refused part-way through its migrations has its copy as it was");
    } else {
      vc::fuzz::check(vc::fuzz::memory_file(file.string()) == bytes,
                      "a refused project file is left unchanged");
      vc::fuzz::check(vc::fuzz::memory_file_names().size() == 1 && folder_holds_only(file),
                      "a refused project file gets nothing beside it");
    }
  }
  vc::fuzz::clear_memory_files();
  empty_folder_but(file);
  return 0;
}
