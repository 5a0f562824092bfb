// Compiled with the program's include path: the run time a DOS program calls is there.
#include "common/platform.h"
#include "machine/runtime/bgi.h"
#include "machine/runtime/dos.h"

int probe() { return dos::bioskey(1); }
