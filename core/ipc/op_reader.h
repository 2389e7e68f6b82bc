// The operation of a request, read from the request's entries beside "id" by
// Op's tagged reader (tagged.h): the tag ("op", a wire tag of the table or an
// operation's index), then the operation's record (op.h).
//
// The 131 record readers are slow to compile, so they are built once, one unit
// per part of the table (op_reader_*.cpp); other units see them declared only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include "core/ipc/op.h"
#include "core/json/error.h"
#include "core/json/node.h"
#include "core/json/record.h"
#include "core/json/tagged.h"

namespace vc {

// Steps 4 to 7 of decode_ipc_request (request.h).
[[nodiscard]] std::expected<Op, JsonError> deserialize_op(const Value& request);

// An operation's index by its tag ("undo" 13) or by its index as given.
[[nodiscard]] std::expected<size_t, JsonError> match_op_tag(std::string_view tag);
[[nodiscard]] std::expected<size_t, JsonError> match_op_tag_index(uint64_t index);

// The reader of one row of the table (tagged.h), built in its part's unit.
#define VC_OP_READER(tag, Name, handling, check, handler)               \
  template std::expected<Op, JsonError>                                 \
  read_tagged_alternative<Op, kOpIndex<ops::Name>, ObjectOrder::ByKey>( \
      const TagSplit<ObjectOrder::ByKey>&);
#define VC_OP_READER_DECLARATION(tag, Name, handling, check, handler) \
  extern VC_OP_READER(tag, Name, handling, check, handler)
VC_OPS(VC_OP_READER_DECLARATION)
#undef VC_OP_READER_DECLARATION

}  // namespace vc
