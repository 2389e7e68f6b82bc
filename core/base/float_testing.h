// The doubles that JSON cannot spell, for tests of what refuses them.
#pragma once

#include <limits>

namespace vc::testing {

inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace vc::testing
