// The canonical request: "id", "op", then every field of the operation in
// declaration order, defaults filled in and none written as null.
#pragma once

#include <string>

#include "core/ipc/request.h"
#include "core/json/node.h"

namespace vc {

[[nodiscard]] std::string ipc_request_text(const IpcRequest& request);
[[nodiscard]] Value ipc_request_to_value(const IpcRequest& request);

}  // namespace vc
