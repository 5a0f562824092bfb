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

void bessel_i0_each(const double* x, double* out, int n) {
  double q[4], term[4], sum[4];
  bool going[4] = {};
  int left = 0;
  for (int l = 0; l < n; ++l) {
    q[l] = 0.25 * x[l] * x[l];
    term[l] = 1.0;
    sum[l] = 1.0;
    going[l] = true;
    ++left;
  }
  for (int k = 1; left > 0; ++k) {
    for (int l = 0; l < n; ++l) {
      if (!going[l]) continue;
      // As bessel_i0: the term of this k, then the test on it.
      term[l] *= q[l] / (static_cast<double>(k) * k);
      sum[l] += term[l];
      if (!(term[l] > 1e-17 * sum[l])) {
        going[l] = false;
        --left;
      }
    }
  }
  for (int l = 0; l < n; ++l) out[l] = sum[l];
}

double kaiser_window(double r, double beta) {
  if (r < -1.0 || r > 1.0) return 0.0;
  return bessel_i0(beta * std::sqrt(1.0 - r * r)) / bessel_i0(beta);
}

}  // namespace machine
