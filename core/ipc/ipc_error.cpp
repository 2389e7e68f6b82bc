#include "core/ipc/ipc_error.h"

#include <array>

namespace vc {

namespace {

constexpr std::array<std::string_view, kIpcErrorCodeCount> kIpcErrorCodeNames = {
#define VC_IPC_ERROR_CODE_NAME(name, wire) wire,
    VC_IPC_ERROR_CODES(VC_IPC_ERROR_CODE_NAME)
#undef VC_IPC_ERROR_CODE_NAME
};

}  // namespace

std::string_view ipc_error_code_name(IpcErrorCode code) {
  return kIpcErrorCodeNames[static_cast<std::size_t>(code)];
}

std::optional<IpcErrorCode> ipc_error_code_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kIpcErrorCodeNames.size(); ++i) {
    if (kIpcErrorCodeNames[i] == name) return static_cast<IpcErrorCode>(i);
  }
  return std::nullopt;
}

}  // namespace vc
