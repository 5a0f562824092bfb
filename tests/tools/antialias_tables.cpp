// Makes the anti-alias kernel's ready-made rows
// (src/machine/dsp/antialias_kernel_tables.cpp) for the working rates given,
// when none is 8000 Hz (the rate most sources reach the filter at) and
// 8820 Hz (44.1 kHz recordings brought down by 5), each computed by the
// kernel itself and written as exact hexadecimal floats:
//   feldhell_antialias_tables > src/machine/dsp/antialias_kernel_tables.cpp
//   feldhell_antialias_tables 8000 8820 11025 > src/machine/dsp/antialias_kernel_tables.cpp
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/dsp/antialias_kernel.h"

int main(int argc, char** argv) {
  using K = machine::AntialiasKernel;
  std::vector<int> rates;
  for (int i = 1; i < argc; ++i) {
    const int rate = std::atoi(argv[i]);
    if (rate <= 0) {
      std::fprintf(stderr, "feldhell_antialias_tables: not a rate in hertz: %s\n", argv[i]);
      return 2;
    }
    rates.push_back(rate);
  }
  if (rates.empty()) rates = {8000, 8820};

  std::printf("// Made by feldhell_antialias_tables (tests/tools/antialias_tables.cpp); do not edit.\n");
  std::printf("#include \"machine/dsp/antialias_kernel_tables.h\"\n\nnamespace machine {\n\nnamespace {\n");
  std::vector<int> taps;
  for (int rate : rates) {
    const K kernel(rate);
    const std::vector<float> rows = kernel.computed_rows();
    taps.push_back(kernel.taps());
    std::printf("\n// %d Hz: %d rows of %d weights.\n", rate, K::phases + 1, kernel.taps());
    std::printf("alignas(32) const float rows_%d[] = {\n", rate);
    for (size_t i = 0; i < rows.size(); ++i)
      std::printf("%s%af,%s", i % 6 == 0 ? "    " : " ", static_cast<double>(rows[i]), i % 6 == 5 || i + 1 == rows.size() ? "\n" : "");
    std::printf("};\n");
  }
  std::printf("\nconst AntialiasKernelTable tables[] = {\n");
  for (size_t k = 0; k < rates.size(); ++k)
    std::printf("    {%d.0, %.17g, %.17g, %.17g, %d, %d, rows_%d},\n", rates[k], K::pass_edge_hz, K::stop_edge_hz,
                K::stop_attenuation_db, K::phases, taps[k], rates[k]);
  std::printf("};\n\n}  // namespace\n\n");
  std::printf("std::span<const AntialiasKernelTable> antialias_kernel_tables() { return tables; }\n\n");
  std::printf("}  // namespace machine\n");
  return 0;
}
