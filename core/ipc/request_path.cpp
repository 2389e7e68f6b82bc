#include "core/ipc/request_path.h"

#include <fmt/format.h>

#include "core/json/error.h"

namespace vc {

std::expected<std::filesystem::path, std::string> RequestPath::checked(
    std::string_view argument) const {
  if (text.find('\0') != std::string::npos) {
    // The quoted, escaped text that failure texts show after "string ".
    const std::string shown = describe(Found::of_string(text)).substr(sizeof("string ") - 1);
    return std::unexpected(fmt::format("{} must not contain a NUL byte, got {}", argument, shown));
  }
  return std::filesystem::path(text);
}

}  // namespace vc
