/*
 * Scores a glyph's features against one row of weights per character, eight characters at a time.
 * The constructor regroups the rows into blocks, scores() sums each block over the features, and
 * log_probabilities() normalises those sums into a table by character code.
 */
#include "machine/reader/glyph_classifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace machine::reader {

GlyphClassifier::GlyphClassifier(const ClassifierWeights& weights)
    : characters_(weights.characters.substr(0, std::min(weights.characters.size(), max_characters))) {
  // Rounded up: 42 characters take 6 blocks, the last with two lanes used.
  const size_t blocks = (characters_.size() + lanes - 1) / lanes;
  weights_.assign(blocks * feature_count, Lanes{});
  // A character whose row is cut short keeps zero weights.
  for (size_t k = 0; k < characters_.size() && (k + 1) * feature_count <= weights.weights.size(); ++k)
    for (int f = 0; f < feature_count; ++f)
      weights_[(k / lanes) * feature_count + static_cast<size_t>(f)][k % lanes] = weights.weights[k * feature_count + static_cast<size_t>(f)];
}

void GlyphClassifier::scores(const float* features, float* by_class) const {
  for (size_t block = 0; block * lanes < characters_.size(); ++block) {
    const Lanes* w = weights_.data() + block * feature_count;
    Lanes sum{};
    for (int f = 0; f < feature_count; ++f) sum += w[f] * features[f];
    // The last block's spare lanes are not written, so by_class needs only characters().size()
    // floats.
    for (size_t lane = 0; lane < lanes && block * lanes + lane < characters_.size(); ++lane)
      by_class[block * lanes + lane] = sum[lane];
  }
}

void GlyphClassifier::log_probabilities(const float* features, float* by_character) const {
  std::fill(by_character, by_character + 256, -std::numeric_limits<float>::infinity());
  float by_class[max_characters];
  scores(features, by_class);
  for (size_t k = 0; k < characters_.size(); ++k) by_character[static_cast<unsigned char>(characters_[k])] = by_class[k];
  // The highest is taken off before exp, which would overflow a float at 100: scores 100 and 98
  // total 1 + 0.135, giving -0.127 and -2.127.
  float highest = -std::numeric_limits<float>::infinity();
  for (char c : characters_) highest = std::max(highest, by_character[static_cast<unsigned char>(c)]);
  float total = 0;
  for (char c : characters_) total += std::exp(by_character[static_cast<unsigned char>(c)] - highest);
  const float log_total = highest + std::log(total);
  for (char c : characters_) by_character[static_cast<unsigned char>(c)] -= log_total;
}

}  // namespace machine::reader
