#pragma once
// What the window's Print Screen key saves: the screen as a PNG (and the
// tape so far beside it), under names made from the local time, in a folder.
#include <ctime>
#include <string>

namespace machine {
class DisplayAdapter;
}

namespace app {

// "feldhell-YYYYMMDD-HHMMSS" for the local time `when`, with "-2", "-3", ...
// added while a file of that stem (STEM.png or STEM-tape.png) is in `folder`.
std::string print_screen_stem(std::time_t when, const std::string& folder);

// The screen as FOLDER/STEM.png; its path, or empty with a one-line reason in error.
std::string save_print_screen_snapshot(const machine::DisplayAdapter& display, const std::string& folder,
                                       const std::string& stem, std::string& error);

}  // namespace app
