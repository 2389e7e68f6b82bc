#include "core/ipc/op_reader.h"

#include <array>

namespace vc {
namespace {

using OpReader = std::expected<Op, JsonError> (*)(const OpSplit&);

#define VC_OP_READER_ENTRY(tag, Name, handling, check, handler) &read_op_record<ops::Name>,
constexpr std::array<OpReader, kOpCount> kOpReaders{{VC_OPS(VC_OP_READER_ENTRY)}};
#undef VC_OP_READER_ENTRY

}  // namespace

// No operation has a field named "id", so its record passes over it with the
// other keys it does not know.
std::expected<Op, JsonError> deserialize_op(const Value& request) {
  const TaggedDesc<Op>& desc = tagged_desc<Op>();
  auto split = split_tag(request, desc.tag, desc.wire_table(), desc.type);
  if (!split) return std::unexpected(std::move(split.error()));
  return kOpReaders[split->index](*split);
}

std::expected<size_t, JsonError> match_op_tag(std::string_view tag) {
  return match_name(tag, tagged_desc<Op>().wire_table());
}

std::expected<size_t, JsonError> match_op_tag_index(uint64_t index) {
  return identify_variant(Value(index), tagged_desc<Op>().wire_table());
}

}  // namespace vc
