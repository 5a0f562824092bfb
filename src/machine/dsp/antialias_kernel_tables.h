#pragma once
// The anti-alias kernel's rows at the usual working rates, made once from the
// kernel's own design by feldhell_antialias_tables
// (tests/tools/antialias_tables.cpp) into antialias_kernel_tables.cpp, so that
// a start does not compute them: some 18,500 sines and Bessel sums a rate,
// most of a short run's start-up. A table holds for the design it was made
// from; the kernel takes it only while its design is the same.
#include <span>

namespace machine {

struct AntialiasKernelTable {
  double rate_hz;
  // The design it was made from (AntialiasKernel's constants).
  double pass_edge_hz;
  double stop_edge_hz;
  double stop_attenuation_db;
  int phases;
  int taps;
  const float* rows;   // (phases + 1) rows of taps weights
};

std::span<const AntialiasKernelTable> antialias_kernel_tables();

}  // namespace machine
