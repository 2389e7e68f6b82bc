#include "core/ipc/op_reader.h"

namespace vc {

// No operation has a field named "id", so its record passes over it with the
// other keys it does not know.
std::expected<Op, JsonError> deserialize_op(const Value& request) {
  return JsonCodec<Op>::read(request);
}

std::expected<size_t, JsonError> match_op_tag(std::string_view tag) {
  return match_name(tag, tagged_desc<Op>().wire_table());
}

std::expected<size_t, JsonError> match_op_tag_index(uint64_t index) {
  return identify_variant(Value(index), tagged_desc<Op>().wire_table());
}

}  // namespace vc
