#pragma once
// The figures of a Feld Hell signal that the machine's radio side works with.
// The devices know none of them; the program sets them up through its own
// settings, and these must agree with what it does.
namespace machine::hell {

// The tone the program's receiver listens for and its transmitter keys.
inline constexpr double tone_hz = 850.0;
// The timer's rate while the program runs: one DSP conversion (receiving)
// or one keying step (sending) a tick.
inline constexpr int conversions_per_s = 2450;
// Ten conversions make a half-pixel: 245 half-pixels a second.
inline constexpr int conversions_per_half_pixel = 10;
inline constexpr int half_pixels_per_s = conversions_per_s / conversions_per_half_pixel;

}  // namespace machine::hell
