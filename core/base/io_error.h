// A failed system call on a file, told the way a user sees it: what was being
// done, the file's name (never its whole path) and the system's reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

struct IoError {
  int code = 0;  // the errno value; 0 for a refusal made before any call
  std::string message;
  bool operator==(const IoError&) const = default;
};

// The file's name alone, as messages and log lines show a user's file.
std::string file_name_for_message(const std::filesystem::path& path);

// "could not read talk.mp4: Input/output error (os error 5)" for action "read".
IoError io_error_from_errno(std::string_view action, const std::filesystem::path& path, int code);

// A path with a NUL byte would be cut short there by the system and name
// another file, so it is refused before any call: "path must not contain a NUL
// byte, got "a\0b.mp4"" for argument "path" (only the component holding the
// byte is shown). Nothing for a sound path.
std::optional<std::string> nul_byte_refusal(std::string_view argument,
                                            const std::filesystem::path& path);

}  // namespace vc
