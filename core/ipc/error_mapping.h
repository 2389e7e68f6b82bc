// The engine's errors as wire errors: each module's error keeps its own text, and
// ipc gives it the code the wire reports.
#pragma once

#include "core/edit/edit_error.h"
#include "core/ipc/ipc_error.h"

namespace vc {

// The code depends on the case alone.
[[nodiscard]] IpcErrorCode edit_error_code(EditErrorKind kind);

// Message: the error's text; code: its case's code.
[[nodiscard]] IpcError edit_error_to_ipc_error(const EditError& error);

}  // namespace vc
