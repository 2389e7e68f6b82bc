/*
 * Turns a request into a value tree or JSON text, placing the id beside what the operation
 * supplies.
 */
#include "core/ipc/request_writer.h"

#include <type_traits>
#include <variant>

#include "core/json/writer.h"

namespace vc {

Value ipc_request_to_value(const IpcRequest& request) {
  Value tree = to_value(request.op);
  tree.set("id", Value(request.id));
  return tree;
}

std::string ipc_request_text(const IpcRequest& request) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  write_json_member(writer, "id", request.id);
  writer.key("op");
  writer.string(op_name(request.op));
  std::visit(
      [&](const auto& fields) {
        using Fields = std::remove_cvref_t<decltype(fields)>;
        // The fields go into the object already open, so they sit beside id and op, not nested
        // under them.
        write_record_fields(writer, record_desc<Fields>(), fields);
      },
      request.op);
  writer.end_object();
  return out;
}

}  // namespace vc
