#include "machine/reader/glyph_classifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace machine::reader {

GlyphClassifier::GlyphClassifier(const ClassifierWeights& weights) : characters_(weights.characters), weights_(weights.weights) {}

void GlyphClassifier::scores(const float* features, float* by_character) const {
  std::fill(by_character, by_character + 256, -std::numeric_limits<float>::infinity());
  for (size_t k = 0; k < characters_.size(); ++k) {
    const float* w = weights_.data() + k * feature_count;
    float s = 0;
    for (int f = 0; f < feature_count; ++f) s += w[f] * features[f];
    by_character[static_cast<unsigned char>(characters_[k])] = s;
  }
}

void GlyphClassifier::log_probabilities(const float* features, float* by_character) const {
  std::fill(by_character, by_character + 256, -std::numeric_limits<float>::infinity());
  const size_t classes = characters_.size();
  float scores[256];
  float highest = -std::numeric_limits<float>::infinity();
  for (size_t k = 0; k < classes; ++k) {
    const float* w = weights_.data() + k * feature_count;
    float s = 0;
    for (int f = 0; f < feature_count; ++f) s += w[f] * features[f];
    scores[k] = s;
    highest = std::max(highest, s);
  }
  float total = 0;
  for (size_t k = 0; k < classes; ++k) total += std::exp(scores[k] - highest);
  const float log_total = highest + std::log(total);
  for (size_t k = 0; k < classes; ++k) by_character[static_cast<unsigned char>(characters_[k])] = scores[k] - log_total;
}

}  // namespace machine::reader
