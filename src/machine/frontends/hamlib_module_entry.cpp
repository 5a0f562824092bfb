// Built into the radio-control module: its entry point, the one symbol it exports.
#include "machine/frontends/hamlib_module.h"

namespace machine {
namespace {
const HamlibModule table = {&HamlibRadio::open_here, &show_hamlib_messages_here, &hamlib_model_list_here};
}  // namespace
}  // namespace machine

extern "C" __attribute__((visibility("default"))) const machine::HamlibModule* feldhell_hamlib_module() {
  return &machine::table;
}
