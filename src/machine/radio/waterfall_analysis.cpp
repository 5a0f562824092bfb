#include "machine/radio/waterfall_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace machine {

namespace {
// Above 12 kHz the audio is kept at a whole part of its rate, 6 kHz or more:
// the FFT then looks at up to 3 kHz, and what is folded down from above the
// kept rate lands above 3.5 kHz, off the waterfall.
constexpr double least_analysis_rate_hz = 6000.0;
int decimation_for(double rate_hz) { return std::max(1, static_cast<int>(rate_hz / least_analysis_rate_hz)); }

// 4 to 8 Hz a bin: the smallest power of two at or above an eighth of the rate.
size_t fft_size_for(double rate_hz) {
  size_t n = 256;
  while (n < 65536 && static_cast<double>(n) < rate_hz / 8.0) n *= 2;
  return n;
}
}  // namespace

int WaterfallAnalysis::column_for_hz(double hz) {
  const int c = static_cast<int>(std::floor(hz * columns / top_hz));
  return std::clamp(c, 0, columns - 1);
}

WaterfallAnalysis::WaterfallAnalysis(double rate_hz)
    : rate_hz_(rate_hz > 0 ? rate_hz : 8000.0),
      decimator_(rate_hz_, decimation_for(rate_hz_), top_hz, rate_hz_ / decimation_for(rate_hz_) - top_hz),
      fft_(fft_size_for(rate_hz_ / decimation_for(rate_hz_))) {
  const size_t n = fft_.size();
  const double rate = analysis_rate_hz();
  hop_ = std::max<size_t>(1, static_cast<size_t>(std::lround(rate / lines_per_second)));
  // Hann: a sine of amplitude A at a bin's centre gives A N / 4 in it; the
  // scale makes that A (0 dB for full scale).
  window_.resize(n);
  for (size_t i = 0; i < n; ++i)
    window_[i] = static_cast<float>((0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n)) * 4.0 / n);
  work_.resize(n);
  power_.resize(n / 2 + 1);
  // Silence before the first sample, so that the first line comes after one hop.
  history_.assign(n, 0.0f);
  history_start_ = -static_cast<int64_t>(n);
  next_line_end_ = static_cast<int64_t>(hop_);

  const double bin_hz = rate / n;
  const int last_bin = static_cast<int>(n / 2);
  column_bins_.resize(columns);
  for (int c = 0; c < columns; ++c) {
    ColumnBins& cb = column_bins_[c];
    const double lo = c * top_hz / columns, hi = (c + 1) * top_hz / columns;
    cb.first = static_cast<int>(std::ceil(lo / bin_hz));
    cb.last = std::min(static_cast<int>(std::ceil(hi / bin_hz)) - 1, last_bin);
    const double at = column_hz(c) / bin_hz;
    cb.lower = std::min(static_cast<int>(std::floor(at)), last_bin);
    cb.upper_weight = cb.lower < last_bin ? static_cast<float>(at - cb.lower) : 0.0f;
  }
}

void WaterfallAnalysis::add(const float* samples, size_t n) {
  clean_.resize(n);
  for (size_t i = 0; i < n; ++i) clean_[i] = std::isfinite(samples[i]) ? samples[i] : 0.0f;
  decimator_.process(clean_.data(), n, history_);
  if (lines_due() > max_backlog_lines) skip_lines(lines_due() - max_backlog_lines);
  trim();
}

size_t WaterfallAnalysis::lines_due() const {
  const int64_t have_end = history_start_ + static_cast<int64_t>(history_.size());
  if (have_end < next_line_end_) return 0;
  return static_cast<size_t>((have_end - next_line_end_) / static_cast<int64_t>(hop_)) + 1;
}

void WaterfallAnalysis::skip_lines(size_t n) {
  next_line_end_ += static_cast<int64_t>(std::min(n, lines_due()) * hop_);
  trim();
}

// Drops the audio no line needs any more, once there is a good deal of it.
void WaterfallAnalysis::trim() {
  const int64_t needed_from = next_line_end_ - static_cast<int64_t>(fft_.size());
  const int64_t unneeded = needed_from - history_start_;
  if (unneeded < static_cast<int64_t>(fft_.size())) return;
  history_.erase(history_.begin(), history_.begin() + unneeded);
  history_start_ = needed_from;
}

void WaterfallAnalysis::next_line(float* column_db) {
  const size_t n = fft_.size();
  if (lines_due() == 0) {
    std::fill_n(column_db, columns, floor_db);
    return;
  }
  const float* x = history_.data() + (next_line_end_ - static_cast<int64_t>(n) - history_start_);
  for (size_t i = 0; i < n; ++i) work_[i] = {x[i] * window_[i], 0.0f};
  fft_.forward(work_.data());
  for (size_t k = 0; k < power_.size(); ++k) power_[k] = std::norm(work_[k]);

  const double floor_power = std::pow(10.0, floor_db / 10.0);
  const int bins = static_cast<int>(power_.size());
  for (int c = 0; c < columns; ++c) {
    const ColumnBins& cb = column_bins_[c];
    double p = 0.0;
    if (cb.first >= bins) {
      p = 0.0;   // above half the rate
    } else if (cb.last >= cb.first) {
      for (int k = cb.first; k <= cb.last; ++k) p = std::max(p, static_cast<double>(power_[k]));
    } else {
      const float w = cb.upper_weight;
      p = (1.0f - w) * power_[cb.lower] + (w > 0 ? w * power_[cb.lower + 1] : 0.0f);
    }
    column_db[c] = static_cast<float>(10.0 * std::log10(std::max(p, floor_power)));
  }
  next_line_end_ += static_cast<int64_t>(hop_);
  trim();
}

}  // namespace machine
