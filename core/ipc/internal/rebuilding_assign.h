// Assignment of a variant of many records (Op, Reply) from its constructors
// and destructor. The variant's own assignments compile one more body per
// alternative for each of them, for the same value; these compile none.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace vc {

// Destroys and rebuilds in place, which a throwing move would leave empty.
template <class T>
T& move_assign_by_rebuilding(T& self, T&& other) noexcept {
  static_assert(std::is_nothrow_move_constructible_v<T>);
  if (&self != &other) {
    std::destroy_at(&self);
    std::construct_at(&self, std::move(other));
  }
  return self;
}

template <class T>
T& copy_assign_by_rebuilding(T& self, const T& other) {
  if (&self != &other) self = T(other);
  return self;
}

}  // namespace vc
