// vc-media COMMAND FILE: the engine's media routines on a file, which
// vc-media-commands (beside this program) runs. A hash runs here instead, so
// that it loads none of FFmpeg's libraries, whose loading costs many times an
// empty file's hash.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "tools/vc-media/hash_command.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "hash") return hash_command(argv[2]);
  std::error_code failed;
  const std::filesystem::path commands =
      std::filesystem::read_symlink("/proc/self/exe", failed).parent_path() / "vc-media-commands";
  if (!failed) execv(commands.c_str(), argv);
  fmt::print(stderr, "vc-media: cannot run {}: {}\n", commands.string(),
             failed ? failed.message() : std::strerror(errno));
  return 1;
}
