// What every harness shares: the entry point AFL++ and the replay driver call,
// and a check that stops the run loudly, so that a wrong result counts as a
// crash the fuzzer keeps.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vc::fuzz {

inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Where a harness makes the files it needs: $VC_FUZZ_SANDBOX when set, else
// /dev/shm, a memory file system, when there is one, else the temporary folder.
inline std::filesystem::path scratch_parent() {
  if (const char* given = std::getenv("VC_FUZZ_SANDBOX"); given != nullptr && *given != '\0') {
    std::filesystem::create_directories(given);
    return given;
  }
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// A fresh folder "<prefix>XXXXXX" inside the parent.
inline std::filesystem::path make_unique_folder(const std::filesystem::path& parent,
                                                std::string_view prefix) {
  std::string pattern = (parent / prefix).string() + "XXXXXX";
  check(::mkdtemp(pattern.data()) != nullptr, "the harness makes its folder");
  return pattern;
}

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vc::fuzz
