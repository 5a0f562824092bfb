#pragma once
// The front-ends whose libraries are large are built as modules of their own
// (shared objects with one entry point), opened at run time when first used:
// a run without a window, live audio or a radio never loads SDL, the display
// and sound servers' clients or the radio-control library, and starts in a
// few milliseconds.
//
// A module is looked for first where FELDHELL_MODULE_PATH in the environment
// says, then beside the binary (the build folder), then in the binary's
// installed library folder (FELDHELL_MODULE_DIR, relative to the binary's
// folder).
// The module resolves what it uses of the machine against the binary, which
// exports its symbols for it.
#include <string>

namespace machine {

// The address of the entry point `symbol` of the module `name` (a file name
// without its ".so"), opened on the first call and kept open; nullptr, with a
// one-line reason in error, when it cannot be found or opened.
void* host_module_entry(const std::string& name, const char* symbol, std::string& error);

}  // namespace machine
