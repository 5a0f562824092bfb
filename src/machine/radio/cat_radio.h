#pragma once
// A radio under CAT control, as the rig control sees it: each call is one
// round trip to the radio (tens of milliseconds, longer on a slow radio or
// one that stopped answering), made only from the rig control's worker. One
// back-end per kind of connection implements it.
#include <string>

#include "machine/radio/dial.h"

namespace machine {

class CatRadio {
 public:
  virtual ~CatRadio() = default;
  // Each false with a one-line reason in error when the radio did not do it.
  virtual bool set_ptt(bool on, std::string& error) = 0;
  virtual bool read_dial(Dial& dial, std::string& error) = 0;
  virtual bool set_frequency(double hz, std::string& error) = 0;
  // What the radio is, for the report ("Dummy", "IC-7300").
  virtual std::string model() const = 0;
  // Where it is, for messages ("rigctld at 127.0.0.1:4532").
  virtual std::string describe() const = 0;
};

}  // namespace machine
