// Compiled with the program's include path: must fail, a device is out of the program's reach.
#include "machine/devices/soundblaster/sb16.h"

int probe() { return 0; }
