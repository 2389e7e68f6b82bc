/*
 * Takes a code's wire name from its JSON codec.
 */
#include "core/ipc/ipc_error.h"

namespace vc {

std::string_view ipc_error_code_name(IpcErrorCode code) {
  return JsonCodec<IpcErrorCode>::name(code);
}

}  // namespace vc
