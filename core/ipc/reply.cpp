/*
 * Writes an outcome as one JSON envelope, and holds the single definition of Reply's copy, move,
 * destruction and comparison. write_ipc_reply puts the id and status first, then either the
 * payload through serialize_reply or the error. Checks at compile time tie each table index to its
 * position in the variant.
 */
#include "core/ipc/reply.h"

#include <type_traits>

#include "core/ipc/internal/rebuilding.h"
#include "core/ipc/ipc_error_json.h"

namespace vc {

// Each row's index is its record's place in Reply.
#define VC_REPLY_CHECK(index, name, kind) \
  static_assert(std::is_same_v<std::variant_alternative_t<index, Reply>, replies::name>, kind);
// A row moved without renumbering stops the build here, with its kind as the message.
VC_REPLY_KINDS(VC_REPLY_CHECK, VC_REPLY_CHECK)
#undef VC_REPLY_CHECK

Reply::Reply(const Reply& other) : Variant() {
  copy_construct_by_rebuilding(*this, other);
}
Reply::Reply(Reply&& other) noexcept(std::is_nothrow_move_constructible_v<Variant>) = default;
Reply& Reply::operator=(const Reply& other) {
  return copy_assign_by_rebuilding(*this, other);
}
Reply& Reply::operator=(Reply&& other) noexcept(std::is_nothrow_move_assignable_v<Variant>) {
  return move_assign_by_rebuilding(*this, std::move(other));
}
Reply::~Reply() = default;

bool Reply::operator==(const Reply& other) const {
  // The casts select std::variant's comparison; comparing the Reply objects themselves would call
  // this operator again.
  return static_cast<const Variant&>(*this) == static_cast<const Variant&>(other);
}

namespace {

// The envelope starts with room for a small reply.
constexpr size_t kEnvelopeCapacity = 128;

}  // namespace

void serialize_reply(const Reply& reply, JsonWriter& writer) {
  write_json(writer, reply);
}

std::string write_ipc_reply(uint64_t id, const ReplyOutcome& outcome) {
  std::string out;
  out.reserve(kEnvelopeCapacity);
  JsonWriter writer(out);
  writer.begin_object();
  write_json_member(writer, "id", id);
  writer.key("status");
  if (outcome) {
    writer.string("ok");
    writer.key("payload");
    serialize_reply(*outcome, writer);
  } else {
    writer.string("err");
    writer.key("error");
    write_ipc_error(writer, outcome.error());
  }
  writer.end_object();
  return out;
}

}  // namespace vc
