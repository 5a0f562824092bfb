#pragma once
// What the program reaches of its platform: port access and the interrupt
// flag by their plain names; the rest of the run time through dos:: and the
// graphics library through bgi::.
#include <cstdint>

#include "machine/runtime/bgi.h"
#include "machine/runtime/dos.h"

using dos::disable;
using dos::enable;
using dos::inportb;
using dos::outportb;
