/*
 * Builds Op's special members and comparison in one place; copying and assignment go through the
 * rebuilding helpers.
 */
#include "core/ipc/op.h"

#include "core/ipc/internal/rebuilding.h"

namespace vc {

Op::Op(const Op& other) : Variant() {
  copy_construct_by_rebuilding(*this, other);
}
Op::Op(Op&& other) noexcept(std::is_nothrow_move_constructible_v<Variant>) = default;
Op& Op::operator=(const Op& other) {
  return copy_assign_by_rebuilding(*this, other);
}
Op& Op::operator=(Op&& other) noexcept(std::is_nothrow_move_assignable_v<Variant>) {
  return move_assign_by_rebuilding(*this, std::move(other));
}
Op::~Op() = default;

// The casts select std::variant's own comparison; comparing the two Op values directly would call
// this operator again without end.
bool Op::operator==(const Op& other) const {
  return static_cast<const Variant&>(*this) == static_cast<const Variant&>(other);
}

}  // namespace vc
