// vc-media COMMAND FILE: runs one media routine of the engine on a file and
// prints its outcome (exit 0), or the failure (exit 1).
#include <fmt/format.h>

#include <cstdio>
#include <span>
#include <string_view>

#include "core/media/content_hash.h"

namespace {

// Each progress fraction on a line, then the digest.
int hash_command(const char* path) {
  const auto digest = vc::compute_content_hash(
      path, vc::kContentHashChunkSize, [](float fraction) { fmt::print("{}\n", fraction); });
  if (!digest) {
    fmt::print("{}\n", digest.error().message);
    return 1;
  }
  fmt::print("{}\n", *digest);
  return 0;
}

struct MediaCommand {
  std::string_view name;
  std::string_view summary;
  int (*run)(const char* path);
};

constexpr MediaCommand kCommands[] = {
    {"hash", "the progress fractions, then the BLAKE3 content hash", hash_command},
};

void print_usage(std::FILE* out) {
  fmt::print(out, "usage: vc-media COMMAND FILE\nCommands:\n");
  for (const MediaCommand& command : kCommands) {
    fmt::print(out, "  {:<8} {}\n", command.name, command.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<size_t>(argc));
  if (args.size() == 2 &&
      (std::string_view(args[1]) == "--help" || std::string_view(args[1]) == "-h")) {
    print_usage(stdout);
    return 0;
  }
  if (args.size() == 3) {
    for (const MediaCommand& command : kCommands) {
      if (command.name == args[1]) return command.run(args[2]);
    }
  }
  print_usage(stderr);
  return 2;
}
