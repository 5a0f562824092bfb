#pragma once
// The taps of a linear-phase low-pass: a Kaiser-windowed sinc at rate_hz,
// flat to pass_hz and stop_db down from stop_hz, odd in length (Kaiser's
// estimate of it), normalised to unity gain at 0 Hz.
#include <vector>

namespace machine {

std::vector<float> kaiser_low_pass(double rate_hz, double pass_hz, double stop_hz, double stop_db);

}  // namespace machine
