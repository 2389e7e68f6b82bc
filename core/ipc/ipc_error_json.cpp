/*
 * Both forms of the error object come from one record description.
 */
#include "core/ipc/ipc_error_json.h"

namespace vc {

void write_ipc_error(JsonWriter& writer, const IpcError& error) {
  write_json(writer, error);
}

Value ipc_error_to_value(const IpcError& error) {
  return to_value(error);
}

}  // namespace vc
