#pragma once
// The libraries behind our devices and files print messages of their own on
// stderr: the sound servers' clients, ALSA, the display's libraries, the MPEG
// decoder (a screenful of lines for a machine without a sound card or for a
// damaged file). Our own one line says what went wrong; their lines are shown
// only when asked for.

namespace machine {

// Whether the libraries' own messages reach stderr. Set once at start-up,
// before anything starts SDL; off by default.
void show_library_messages(bool shown);
bool library_messages_shown();

// While one is alive, stderr's file descriptor points at /dev/null (unless the
// libraries' messages are shown): around the library calls that print without
// a way to be told otherwise (opening, listing and closing devices, decoding
// MPEG audio). Only for short calls on the thread that owns the run, where
// nothing of ours prints.
class QuietLibraryCalls {
 public:
  QuietLibraryCalls();
  ~QuietLibraryCalls();
  QuietLibraryCalls(const QuietLibraryCalls&) = delete;
  QuietLibraryCalls& operator=(const QuietLibraryCalls&) = delete;

 private:
  bool counted_ = false;   // this scope took part in the redirection
};

}  // namespace machine
