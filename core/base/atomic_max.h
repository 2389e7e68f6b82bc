// A shared counter that only grows: raised to a value unless it already holds
// a larger one, from any thread, without a lock.
#pragma once

#include <atomic>

namespace vc {

template <class T>
void raise_atomic_max(std::atomic<T>& value, T wanted) {
  T seen = value.load();
  while (seen < wanted && !value.compare_exchange_weak(seen, wanted)) {
  }
}

}  // namespace vc
