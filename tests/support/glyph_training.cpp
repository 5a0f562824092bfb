/*
 * Makes labelled feature vectors from templates and fits a linear softmax classifier to them.
 * samples_of varies each template's shape, passes it through received for shift and softening,
 * adds noise to half of the frames and takes the features; train then fits one row of weights per
 * character. Both draw on generators with fixed seeds, so the result depends on the order of the
 * templates as well as on their shapes.
 */
#include "glyph_training.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace glyph_training {

namespace r = machine::reader;

namespace {

// The noise added to half the samples (uniform, of this standard deviation),
// and the descent's passes, weight decay and first step (each pass's step
// the first over the pass's number).
constexpr float noise_level = 0.2f;
constexpr int epochs = 40;
constexpr float decay = 1e-4f, first_rate = 0.5f;

// The template a column wider (its middle column doubled) or narrower (its
// two middle columns merged), or with every stroke a row taller.
r::GlyphTemplate widened(const r::GlyphTemplate& t, int by) {
  r::GlyphTemplate out = t;
  // For width 5 the middle is 2: widening gives columns 0 1 2 2 3 4, narrowing gives 0, 1|2, 3, 4.
  // A glyph already at the greatest width, or of two columns or fewer, comes back unchanged.
  const int middle = t.width / 2;
  if (by > 0 && t.width < r::max_template_width) {
    for (int c = t.width; c > middle; --c) out.columns[c] = t.columns[c - 1];
    out.width = static_cast<uint8_t>(t.width + 1);
  } else if (by < 0 && t.width > 2) {
    out.columns[middle - 1] = static_cast<uint16_t>(t.columns[middle - 1] | t.columns[middle]);
    for (int c = middle; c + 1 < t.width; ++c) out.columns[c] = t.columns[c + 1];
    out.columns[t.width - 1] = 0;
    out.width = static_cast<uint8_t>(t.width - 1);
  }
  return out;
}

r::GlyphTemplate heavier(const r::GlyphTemplate& t) {
  r::GlyphTemplate out = t;
  // The shift adds the row above each inked one; the mask keeps the word to 14 rows, so ink in the
  // top row does not spill over.
  for (int c = 0; c < t.width; ++c) out.columns[c] = static_cast<uint16_t>((t.columns[c] | (t.columns[c] << 1)) & 0x3FFF);
  return out;
}

}  // namespace

std::vector<r::FrameColumn> received(const r::GlyphTemplate& t, int shift, bool soft) {
  std::vector<float> stream;
  // Columns are laid end to end, bottom row first, in the order of sending, so softening also
  // carries ink from the top of one column to the bottom of the next.
  for (int c = 0; c < t.width; ++c)
    for (int row = 0; row < r::column_rows; ++row) stream.push_back((t.columns[c] >> row) & 1 ? 1.0f : 0.0f);
  if (soft) {
    std::vector<float> out(stream.size());
    for (size_t k = 0; k < stream.size(); ++k) {
      const float before = k > 0 ? stream[k - 1] : 0, after = k + 1 < stream.size() ? stream[k + 1] : 0;
      // A lone inked half-pixel becomes 0.7 with 0.2 on each side; the end of a longer run becomes
      // 0.9, and its inside 1.1, cut to 1.
      out[k] = std::min(1.0f, 0.7f * stream[k] + 0.2f * (before + after));
    }
    stream = out;
  }
  std::vector<r::FrameColumn> frame(static_cast<size_t>(t.width));
  for (int c = 0; c < t.width; ++c) {
    frame[static_cast<size_t>(c)].fill(0);
    for (int row = 0; row < r::column_rows; ++row) {
      const int at = r::frame_below + row + shift;
      if (at >= 0 && at < r::frame_rows)
        frame[static_cast<size_t>(c)][static_cast<size_t>(at)] = stream[static_cast<size_t>(c * r::column_rows + row)];
    }
  }
  return frame;
}

std::vector<Sample> samples_of(const std::vector<r::GlyphTemplate>& templates) {
  std::vector<Sample> out;
  uint64_t noise_state = 0x243F6A8885A308D3ULL;
  for (const r::GlyphTemplate& base : templates) {
    // Four shapes, five shifts, soft or sharp, noisy or not: 80 samples from each template.
    std::vector<r::GlyphTemplate> variants = {base, widened(base, 1), widened(base, -1)};
    variants.push_back(heavier(base));
    for (const r::GlyphTemplate& t : variants)
      for (int half_shift = -2; half_shift <= 2; ++half_shift)
        for (bool soft : {false, true})
          for (float noise : {0.0f, noise_level}) {
            // Division truncates towards zero, so -1 starts from shift 0 and is averaged below
            // with shift -1, giving half a row down. The five steps thus run from one row down to
            // one row up.
            std::vector<r::FrameColumn> frame = received(t, half_shift / 2, soft);
            if (half_shift % 2 != 0) {
              // Half a row: the mean of the glyph a row apart.
              const std::vector<r::FrameColumn> other = received(t, half_shift > 0 ? half_shift / 2 + 1 : half_shift / 2 - 1, soft);
              for (size_t c = 0; c < frame.size(); ++c)
                for (size_t row = 0; row < frame[c].size(); ++row) frame[c][row] = 0.5f * (frame[c][row] + other[c][row]);
            }
            if (noise > 0)
              for (r::FrameColumn& column : frame)
                for (float& v : column) {
                  // Uniform noise of the given spread, from a fixed sequence.
                  noise_state = noise_state * 6364136223846793005ULL + 1442695040888963407ULL;
                  const float u = static_cast<float>(noise_state >> 40) / static_cast<float>(1 << 24);
                  // A uniform spread of plus or minus a has standard deviation a / sqrt(3), hence
                  // the factor 1.732: noise 0.2 reaches about 0.346 either way before the clamp.
                  v = std::clamp(v + noise * 1.7320508f * (2 * u - 1), 0.0f, 1.0f);
                }
            Sample s{t.character, std::vector<float>(r::feature_count)};
            r::glyph_features(frame.data(), t.width, s.features.data());
            out.push_back(std::move(s));
          }
  }
  return out;
}

r::ClassifierWeights train(const std::vector<Sample>& samples) {
  r::ClassifierWeights model;
  for (const Sample& s : samples)
    if (model.characters.find(s.character) == std::string::npos) model.characters += s.character;
  // Sorted before the labels are taken, since a label is a position in this string and also picks
  // the character's row of weights.
  std::sort(model.characters.begin(), model.characters.end());
  const size_t classes = model.characters.size(), n = static_cast<size_t>(r::feature_count);
  model.weights.assign(classes * n, 0.0f);
  std::vector<size_t> label(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) label[i] = model.characters.find(samples[i].character);
  std::vector<size_t> order(samples.size());
  std::iota(order.begin(), order.end(), 0);
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::vector<float> p(classes);
  for (int epoch = 0; epoch < epochs; ++epoch) {
    // A Fisher-Yates shuffle of the previous pass's order. The index comes from the high bits of
    // the state, as the low bits of such a generator repeat quickly.
    for (size_t i = order.size(); i > 1; --i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      std::swap(order[i - 1], order[static_cast<size_t>(state >> 33) % i]);
    }
    const float rate = first_rate / (1.0f + static_cast<float>(epoch));
    for (size_t i : order) {
      const float* x = samples[i].features.data();
      float highest = -1e30f;
      for (size_t k = 0; k < classes; ++k) {
        float s = 0;
        for (size_t f = 0; f < n; ++f) s += model.weights[k * n + f] * x[f];
        p[k] = s;
        highest = std::max(highest, s);
      }
      float total = 0;
      // With the highest score subtracted, the largest term is exp(0) = 1, so nothing overflows
      // and total is at least 1.
      for (size_t k = 0; k < classes; ++k) total += p[k] = std::exp(p[k] - highest);
      for (size_t k = 0; k < classes; ++k) {
        // The gradient of the cross-entropy by the class's score: a right class given 0.7 yields
        // -0.3 and its weights move towards x, a wrong one given 0.2 yields 0.2 and moves away.
        const float g = p[k] / total - (k == label[i] ? 1.0f : 0.0f);
        float* w = model.weights.data() + k * n;
        for (size_t f = 0; f < n; ++f) w[f] -= rate * (g * x[f] + decay * w[f]);
      }
    }
  }
  return model;
}

}  // namespace glyph_training
