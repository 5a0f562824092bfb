// Compiled with the program's include path: must fail, the board is out of the program's reach.
#include "machine/pc.h"

int probe() { return 0; }
