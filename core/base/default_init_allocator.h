// An allocator whose value-initialising construct default-initialises, so a
// vector of bytes grows without zero-filling memory that is written before it
// is read (a read buffer of megabytes would otherwise be cleared for nothing).
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace vc {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  using std::allocator<T>::allocator;

  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }

  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

}  // namespace vc
