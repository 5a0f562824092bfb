/*
 * Only references are kept, so core and display must outlive this object.
 */
#include "machine/services/graphics.h"

namespace machine {

Graphics::Graphics(Core& core, DisplayAdapter& display) : core_(core), display_(display) {}

}  // namespace machine
