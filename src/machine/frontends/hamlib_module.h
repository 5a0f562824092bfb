#pragma once
// The radio-control module (feldhell-hamlib.so): the radio library and what
// opens and lists its radios, built apart from the binary and loaded the
// first time a radio is opened or listed (host_module.h). Its one entry
// point hands over these functions; the binary's HamlibRadio::open,
// show_hamlib_messages and hamlib_model_list call them.
#include <memory>
#include <string>

#include "machine/frontends/hamlib_radio.h"

namespace machine {

struct HamlibModule {
  std::unique_ptr<HamlibRadio> (*open_radio)(const RigAddress& address, bool keys_ptt, std::string& error);
  void (*show_messages)(bool verbose);
  std::string (*model_list)();
};

inline constexpr char hamlib_module_name[] = "feldhell-hamlib";
inline constexpr char hamlib_module_entry[] = "feldhell_hamlib_module";
using HamlibModuleEntry = const HamlibModule* (*)();

}  // namespace machine
