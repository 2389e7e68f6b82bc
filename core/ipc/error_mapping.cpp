#include "core/ipc/error_mapping.h"

#include <array>
#include <cstddef>

namespace vc {

namespace {

// The code column of the edit error table.
constexpr std::array<IpcErrorCode, kEditErrorCount> kEditErrorCodes = {
#define VC_EDIT_ERROR_CODE(name, carries, code, text) IpcErrorCode::code,
    VC_EDIT_ERRORS(VC_EDIT_ERROR_CODE)
#undef VC_EDIT_ERROR_CODE
};

}  // namespace

IpcErrorCode edit_error_code(EditErrorKind kind) {
  return kEditErrorCodes[static_cast<std::size_t>(kind)];
}

IpcError edit_error_to_ipc_error(const EditError& error) {
  return IpcError{edit_error_code(error.kind), edit_error_text(error)};
}

}  // namespace vc
