// The usage convention every tool keeps: --help (or -h) as its only argument
// prints the usage on standard output and exits 0; a usage error prints the
// usage on standard error and exits 2. A failure of the work itself exits 1.
#pragma once

#include <cstdio>
#include <string_view>

namespace vc::tools {

inline constexpr int kExitUsage = 2;

inline bool asks_for_help(int argc, char** argv) {
  if (argc != 2) return false;
  const std::string_view argument = argv[1];
  return argument == "--help" || argument == "-h";
}

// The usage on standard error, and the usage error's exit status.
inline int usage_error(std::string_view usage) {
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return kExitUsage;
}

}  // namespace vc::tools
