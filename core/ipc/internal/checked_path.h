// A request's "path" argument as a file-system path, or the invalid-command
// error that names it.
#pragma once

#include <expected>
#include <filesystem>
#include <utility>

#include "core/ipc/op_context.h"
#include "core/ipc/request_path.h"

namespace vc {

inline std::expected<std::filesystem::path, IpcError> checked_path(const RequestPath& path) {
  auto checked = path.checked("path");
  if (!checked) return std::unexpected(invalid_command(std::move(checked.error())));
  return std::move(*checked);
}

}  // namespace vc
