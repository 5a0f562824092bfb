// Host cost of the graphics calls the receive loop makes: one painter step
// (scope stroke, two picture pixels, two viewport changes, pen moves) per
// level at 245 levels a second, the band scroll once a line, and a screen
// render for the window or a snapshot.
#include <benchmark/benchmark.h>

#include <vector>

#include "machine/pc.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/runtime/bgi.h"

namespace {

struct Open {
  machine::Pc m{machine::PcConfig{}};
  machine::Pc::Scope scope{m};
  Open() {
    int driver = bgi::VGA, mode = bgi::VGAHI;
    bgi::initgraph(&driver, &mode, "");
  }
};

void BM_PainterStep(benchmark::State& state) {
  Open o;
  bgi::setviewport(1, 1, 127, 127, 1);
  int i = 1, horz = 0, vert = 314, n = 0;
  for (auto _ : state) {
    const int level = (n * 37) % 90;   // some levels leave the window
    ++n;
    bgi::lineto(i, 64 - level);
    if (++i >= 128) i = 1;
    const int savex = bgi::getx(), savey = bgi::gety();
    bgi::setviewport(0, 0, 639, 479, 1);
    bgi::putpixel(horz + 1, vert, 15 - level / 6);
    bgi::putpixel(horz, vert - 14, 15 - level / 6);
    if (--vert <= 300) {
      vert = 314;
      if (++horz >= 628) horz = 0;
    }
    bgi::setviewport(1, 1, 127, 127, 1);
    bgi::moveto(savex, savey);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PainterStep);

void BM_BandScroll(benchmark::State& state) {
  Open o;
  std::vector<unsigned char> store(35000);
  for (auto _ : state) {
    bgi::setviewport(0, 0, 639, 479, 1);
    bgi::getimage(0, 226, 630, 314, store.data());
    bgi::putimage(0, 196, store.data(), bgi::COPY_PUT);
    bgi::setviewport(0, 286, 630, 314, 1);
    bgi::clearviewport();
  }
}
BENCHMARK(BM_BandScroll);

void BM_PanelText(benchmark::State& state) {
  Open o;
  for (auto _ : state) bgi::outtextxy(150, 1, "Q 9 Z Z X  F E L D H E L L  P R O G R A M  (v 1.2)");
}
BENCHMARK(BM_PanelText);

void BM_RenderGraphics(benchmark::State& state) {
  Open o;
  std::vector<uint32_t> out;
  int w = 0, h = 0;
  for (auto _ : state) {
    o.m.display().render_rgb(out, w, h);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RenderGraphics);

void BM_RenderText(benchmark::State& state) {
  machine::DisplayAdapter d;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) d.set_cell(c, r, {static_cast<uint8_t>(33 + (r * 80 + c) % 94), 0x1F});
  std::vector<uint32_t> out;
  int w = 0, h = 0;
  for (auto _ : state) {
    d.render_rgb(out, w, h);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RenderText);

}  // namespace
