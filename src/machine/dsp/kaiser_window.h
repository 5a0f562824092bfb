#pragma once
// The Kaiser window and its design formulas, for the machine's FIR filters
// (the card's anti-alias kernel, the frequency shift's Hilbert filter, the
// waterfall's decimator, the clock estimator's envelope filter).
namespace machine {

// The modified Bessel function of the first kind, order 0.
double bessel_i0(double x);
// The same for n <= 4 arguments at once (out[k] == bessel_i0(x[k]), to the
// last bit): the sums run side by side, so that their divisions overlap.
void bessel_i0_each(const double* x, double* out, int n);

// The window's shape for a stop band attenuation_db down (Kaiser's formula,
// for attenuations above 50 dB).
inline double kaiser_beta(double attenuation_db) { return 0.1102 * (attenuation_db - 8.7); }

// The window at r, -1 to 1 across its length (0 outside), peak 1.
double kaiser_window(double r, double beta);

}  // namespace machine
