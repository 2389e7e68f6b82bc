/*
 * Replaces the plain and array forms of global new and delete with malloc and free, counting per
 * thread. The count is never reset, so a caller subtracts readings taken before and after the
 * work.
 */
#include "bench/allocation_count.h"

#include <cstdlib>
#include <new>

namespace {

thread_local uint64_t allocations = 0;

void* counted_allocation(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would read here as out of memory, so an empty request asks
  // for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace vc::bench {

uint64_t allocations_on_this_thread() {
  return allocations;
}

}  // namespace vc::bench

void* operator new(std::size_t size) {
  return counted_allocation(size);
}
void* operator new[](std::size_t size) {
  return counted_allocation(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
