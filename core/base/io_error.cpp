/*
 * Words the errors for failed file calls and for paths refused before a call. Neither message
 * shows the whole path: one gives the file's name, the other the component that holds the NUL
 * byte.
 */
#include "core/base/io_error.h"

#include <fmt/format.h>

#include <system_error>

namespace vc {

std::string file_name_for_message(const std::filesystem::path& path) {
  return path.filename().string();
}

IoError io_error_from_errno(std::string_view action, const std::filesystem::path& path, int code) {
  return IoError{
      code, fmt::format("could not {} {}: {} (os error {})", action, file_name_for_message(path),
                        std::system_category().message(code), code)};
}

std::optional<std::string> nul_byte_refusal(std::string_view argument,
                                            const std::filesystem::path& path) {
  const std::string& text = path.native();
  const size_t nul = text.find('\0');
  if (nul == std::string::npos) return std::nullopt;
  // Shows the one component that holds the byte, not the whole path.
  const size_t slash = text.rfind('/', nul);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  // For "/me\0dia/talk.mp4" the NUL is at 3, the component starts at 1 and the next slash is at 7,
  // so 6 characters are taken: "me\0dia". With no later slash the count is larger than the text,
  // and substr stops at its end.
  const std::string_view component =
      std::string_view(text).substr(start, text.find('/', nul) - start);
  std::string shown;
  for (char c : component) {
    if (c == '\0') {
      // Spelled as a backslash and a zero, so the message itself holds no NUL.
      shown += "\\0";
    } else {
      shown.push_back(c);
    }
  }
  return fmt::format("{} must not contain a NUL byte, got \"{}\"", argument, shown);
}

}  // namespace vc
