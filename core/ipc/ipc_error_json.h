// The error object {"code":"<wire name>","message":"..."}: written into a
// reply's writer, or built as a value for the shell commands that reject their
// invocation with it. Neither can fail.
#pragma once

#include "core/ipc/ipc_error.h"
#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

template <class = void>
constexpr auto json_record(RecordTag<IpcError>) {
  return record<IpcError>("IpcError", field("code", &IpcError::code),
                          field("message", &IpcError::message));
}

void write_ipc_error(JsonWriter& writer, const IpcError& error);

Value ipc_error_to_value(const IpcError& error);

}  // namespace vc
