#include "app/messages.h"

#include <cstdio>

namespace app {

void say(const std::string& line) {
  // One write, so that the line reaches a shared terminal or log whole.
  const std::string text = "feldhell: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace app
