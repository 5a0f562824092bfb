#pragma once
// A radio under CAT control through the radio-control library (Hamlib): a
// running rigctld, reached as the library's network model, or a radio of the
// library's models on a serial device. The library's own messages are kept
// off stderr unless asked for. The library is in a module of its own
// (hamlib_module.h), loaded when a radio is first opened or listed; a
// failure to load it is a one-line reason like any other.
//
// A radio that keys the transmitter gets a guard process (cat_ptt_guard.h),
// started before the library is: a run that dies while the radio is keyed
// has it unkeyed within a second.
#include <sys/types.h>

#include <memory>
#include <string>

#include "machine/radio/cat_radio.h"
#include "machine/radio/rig_address.h"

namespace machine {

class HamlibRadio : public CatRadio {
 public:
  // Opens the radio and reads nothing yet. With keys_ptt, the guard is
  // started first, so this must come before any thread of the process is
  // started (the guard is a fork that later calls the library). nullptr and
  // a one-line reason in error when it cannot be opened.
  static std::unique_ptr<HamlibRadio> open(const RigAddress& address, bool keys_ptt, std::string& error);
  // The same in the radio-control module, which open() calls.
  static std::unique_ptr<HamlibRadio> open_here(const RigAddress& address, bool keys_ptt, std::string& error);
  // An interface: the radio open_here opens, and all its code, are in the
  // module; no member of this class is written there alone, so its type
  // information is made wherever it is used (the sanitizers' checks need it).
  ~HamlibRadio() override = default;
  HamlibRadio(const HamlibRadio&) = delete;
  HamlibRadio& operator=(const HamlibRadio&) = delete;

  // The guard's process id; -1 without one.
  virtual pid_t guard_pid() const = 0;

 protected:
  HamlibRadio() = default;
};

// The library's messages on stderr (its warnings) only when verbose.
void show_hamlib_messages(bool verbose);

// Every model the library knows, one a line: its number, maker, model and
// the state of its driver, in the order of the numbers.
std::string hamlib_model_list();

// The same two in the radio-control module, which those call.
void show_hamlib_messages_here(bool verbose);
std::string hamlib_model_list_here();

}  // namespace machine
