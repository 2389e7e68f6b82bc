/*
 * Turns a request's path text into a file-system path, or into the refusal that nul_byte_refusal
 * words.
 */
#include "core/ipc/request_path.h"

#include "core/base/io_error.h"

namespace vc {

std::expected<std::filesystem::path, std::string> RequestPath::checked(
    std::string_view argument) const {
  std::filesystem::path path(text);
  if (auto refusal = nul_byte_refusal(argument, path)) return std::unexpected(std::move(*refusal));
  return path;
}

}  // namespace vc
