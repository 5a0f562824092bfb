#pragma once
// The executable's own lines on stderr: every one "feldhell: " and the line.
#include <string>

namespace app {

void say(const std::string& line);

}  // namespace app
