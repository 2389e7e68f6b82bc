// The allocator of read buffers. Its value-initialising construct
// default-initialises, so a vector of bytes grows without zero-filling memory
// that is written before it is read (a read buffer of megabytes would otherwise
// be cleared for nothing). Its memory starts on a page: the kernel copies a
// file into a buffer at malloc's usual 16-byte offset about three times slower
// than into an aligned one.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace vc {

template <class T>
struct ReadBufferAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{4096};

  ReadBufferAllocator() = default;
  template <class U>
  ReadBufferAllocator(const ReadBufferAllocator<U>&) noexcept {}

  [[nodiscard]] T* allocate(size_t count) {
    return static_cast<T*>(::operator new(count * sizeof(T), kAlignment));
  }
  void deallocate(T* memory, size_t) noexcept { ::operator delete(memory, kAlignment); }

  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }

  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const ReadBufferAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace vc
