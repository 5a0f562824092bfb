#pragma once
// The screen as a PNG file (libpng): whatever mode the display adapter is in,
// 16 colours by index.
#include <string>

#include "machine/devices/display/display_adapter.h"

namespace machine {

// The file is written whole or not at all: to a temporary file beside it,
// renamed onto it when every write and the close have succeeded; a device is
// written in place. False with a one-line reason naming the file, an existing
// file then untouched.
bool write_png_snapshot(const DisplayAdapter& display, const std::string& path, std::string& error);

}  // namespace machine
