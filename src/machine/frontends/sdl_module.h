#pragma once
// The SDL module (feldhell-sdl.so): the window, the live capture and playback
// devices and their listing, built apart from the binary with SDL and the
// libraries behind it, and loaded the first time one of them is opened
// (host_module.h). Its one entry point hands over these functions; the
// binary's SdlWindow::open, SdlCapture::open, open_sdl_playback and
// list_sdl_audio_devices call them.
#include <chrono>
#include <memory>
#include <string>

#include "machine/frontends/sdl_audio_out.h"
#include "machine/frontends/sdl_capture.h"
#include "machine/frontends/sdl_devices.h"
#include "machine/frontends/sdl_window.h"

namespace machine {

struct SdlModule {
  bool (*video_available)(std::string* reason);
  std::unique_ptr<SdlWindow> (*open_window)(std::string& error, std::chrono::milliseconds min_draw_interval, int scale);
  std::unique_ptr<SdlCapture> (*open_capture)(const std::string& device_name, std::string& error);
  std::unique_ptr<LiveAudioSink> (*open_playback)(const std::string& device, std::string& error,
                                                  LiveQueueBounds bounds);
  bool (*list_devices)(AudioDeviceList& list, std::string& error);
};

// The module's entry point: a function of no arguments returning its table.
inline constexpr char sdl_module_name[] = "feldhell-sdl";
inline constexpr char sdl_module_entry[] = "feldhell_sdl_module";
using SdlModuleEntry = const SdlModule* (*)();

}  // namespace machine
