/*
 * Holds the macro's text, initialised at compile time so that other static initialisers can read
 * it.
 */
#include "core/project/app_version.h"

#ifndef VC_APP_VERSION
#error "the build gives the program's version"
#endif

namespace vc {

constinit const std::string_view kAppVersion = VC_APP_VERSION;

}  // namespace vc
