// The program's version, given by the build (the CMake project version): the
// one version every part reports, and the one a project file records as the
// version that created it and last wrote it.
#pragma once

#include <string_view>

namespace vc {

extern const std::string_view kAppVersion;

}  // namespace vc
