// The version is kept in one place, the build's project version, and handed
// to this file alone as FELDHELL_VERSION.
#include "app/options.h"

#ifndef FELDHELL_VERSION
#error "FELDHELL_VERSION is set by the build"
#endif

namespace app {

std::string version_text() { return std::string("feldhell ") + FELDHELL_VERSION; }

}  // namespace app
