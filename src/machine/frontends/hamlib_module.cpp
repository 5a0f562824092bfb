// The binary's side of the radio-control module: each function loads the
// module on first use and calls its own.
#include "machine/frontends/hamlib_module.h"

#include <cstdio>

#include "machine/frontends/host_module.h"

namespace machine {

namespace {
const HamlibModule* hamlib_module(std::string& error) {
  void* entry = host_module_entry(hamlib_module_name, hamlib_module_entry, error);
  return entry ? reinterpret_cast<HamlibModuleEntry>(entry)() : nullptr;
}
}  // namespace

std::unique_ptr<HamlibRadio> HamlibRadio::open(const RigAddress& address, bool keys_ptt, std::string& error) {
  std::string why;
  const HamlibModule* m = hamlib_module(why);
  if (!m) {
    error = "cannot reach the radio library: " + why;
    return nullptr;
  }
  return m->open_radio(address, keys_ptt, error);
}

void show_hamlib_messages(bool verbose) {
  std::string why;
  if (const HamlibModule* m = hamlib_module(why)) m->show_messages(verbose);
}

std::string hamlib_model_list() {
  std::string why;
  if (const HamlibModule* m = hamlib_module(why)) return m->model_list();
  std::fprintf(stderr, "feldhell: %s\n", why.c_str());
  return {};
}

}  // namespace machine
