// 128-bit integers for exact products of 64-bit times, rates and counts.
#pragma once

#include <cstdint>
#include <limits>

namespace vc {

__extension__ typedef __int128 i128;

inline bool fits_i64(i128 value) {
  return value >= std::numeric_limits<int64_t>::min() &&
         value <= std::numeric_limits<int64_t>::max();
}

}  // namespace vc
