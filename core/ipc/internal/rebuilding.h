// The copy and the assignments of a variant of many records (Op, Reply), built
// on emplace, the move and the destructor. The variant's own copy builds each
// alternative through a chain of nested union constructors, one chain per
// alternative, and its assignments compile one more body per alternative;
// these take half the compile time and memory for the same value. A copy
// starts from the first alternative, which emplace then replaces. The move
// stays the variant's own: it is on every request's and reply's way, and
// starting from the first alternative would cost it an extra step.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace vc {

namespace rebuilding_detail {

template <class V, size_t I>
void copy_alternative(V& to, const V& from) {
  to.template emplace<I>(*std::get_if<I>(&from));
}

template <class V>
inline constexpr auto kCopies = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<void (*)(V&, const V&), sizeof...(I)>{&copy_alternative<V, I>...};
}
(std::make_index_sequence<std::variant_size_v<V>>{});

// Like std::visit, a value left without an alternative by a failed emplace is
// refused.
template <class V>
void require_alternative(const V& value) {
  if (value.valueless_by_exception()) throw std::bad_variant_access();
}

}  // namespace rebuilding_detail

// `self`, just built holding its first alternative, becomes a copy of `other`.
template <class V>
void copy_construct_by_rebuilding(V& self, const V& other) {
  rebuilding_detail::require_alternative(other);
  rebuilding_detail::kCopies<V>[other.index()](self, other);
}

// Destroys and rebuilds in place, which a throwing move would leave empty.
template <class V>
V& move_assign_by_rebuilding(V& self, V&& other) noexcept {
  static_assert(std::is_nothrow_move_constructible_v<V>);
  if (&self != &other) {
    std::destroy_at(&self);
    std::construct_at(&self, std::move(other));
  }
  return self;
}

template <class V>
V& copy_assign_by_rebuilding(V& self, const V& other) {
  if (&self != &other) self = V(other);
  return self;
}

}  // namespace vc
