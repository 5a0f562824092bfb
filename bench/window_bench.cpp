// The window's cost for a frame of reception, at scales 1, 2 and 4, on SDL's
// offscreen video driver, or on the X server of DISPLAY when there is one
// (under Xvfb: the waterfall scrolled by the server; the CPU time is the
// program's alone, without the server's): what a frame of 40 ms brings (ten steps of the
// painter: the scope's trace and two pixels of the picture each, and a line
// of the waterfall) converted, widened and handed to the window. Beside it
// the floor: a frame in which nothing changed (the events polled, nothing
// drawn). The work per frame should not grow with the scale beyond what the
// changed pixels themselves take.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "machine/frontends/sdl_window.h"
#include "machine/pc.h"
#include "machine/radio/waterfall_analysis.h"
#include "machine/runtime/bgi.h"

namespace {

struct Scene {
  machine::Pc m{machine::PcConfig{}};
  machine::Pc::Scope scope{m};
  machine::WaterfallAnalysis analysis{8000};
  std::unique_ptr<machine::SdlWindow> window;
  std::vector<float> audio = std::vector<float>(320);   // a line of the waterfall (25 a second at 8 kHz)
  int step = 0;

  explicit Scene(int scale, std::string& error) {
    if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    window = machine::SdlWindow::open(error, std::chrono::milliseconds(0), scale);
    if (!window) return;
    window->set_waterfall(&analysis);
    int driver = bgi::VGA, mode = bgi::VGAHI;
    bgi::initgraph(&driver, &mode, "");
    window->frame(m.display(), 0);   // the first frame draws everything
  }
  // What 40 ms of reception changes.
  void reception_frame() {
    for (int k = 0; k < 10; ++k, ++step) {
      bgi::setviewport(1, 1, 127, 127, 1);
      bgi::lineto(step % 126 + 1, 64 - (step * 37) % 50);
      bgi::setviewport(0, 0, 639, 479, 1);
      bgi::putpixel(step / 14 % 628 + 1, 314 - step % 14, step % 16);
      bgi::putpixel(step / 14 % 628, 300 - step % 14, step % 16);
    }
    for (size_t i = 0; i < audio.size(); ++i)
      audio[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 850.0 * static_cast<double>(step * 32 + i) / 8000.0));
    analysis.add(audio.data(), audio.size());
  }
};

void frames(benchmark::State& state, bool reception) {
  std::string error;
  Scene scene(static_cast<int>(state.range(0)), error);
  if (!scene.window) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    if (reception) scene.reception_frame();
    scene.window->frame(scene.m.display(), scene.m.core().now_cycles());
  }
  state.counters["frames_drawn"] = static_cast<double>(scene.window->frames_drawn());
  state.SetLabel(SDL_GetCurrentVideoDriver());
}

void BM_WindowReceptionFrame(benchmark::State& state) { frames(state, true); }
BENCHMARK(BM_WindowReceptionFrame)->Arg(1)->Arg(2)->Arg(4)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_WindowFrameWithNothingNew(benchmark::State& state) { frames(state, false); }
BENCHMARK(BM_WindowFrameWithNothingNew)->Arg(1)->Arg(2)->Arg(4)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace
