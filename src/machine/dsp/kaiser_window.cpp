#include "machine/dsp/kaiser_window.h"

#include <cmath>

namespace machine {

// By its power series, sum of ((x/2)^k / k!)^2, which converges quickly for
// the windows' arguments (0 to about 10).
double bessel_i0(double x) {
  const double q = 0.25 * x * x;
  double term = 1.0, sum = 1.0;
  for (int k = 1; term > 1e-17 * sum; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

double kaiser_window(double r, double beta) {
  if (r < -1.0 || r > 1.0) return 0.0;
  return bessel_i0(beta * std::sqrt(1.0 - r * r)) / bessel_i0(beta);
}

}  // namespace machine
