#pragma once
// Which character a glyph's features (glyph_features.h) most likely show: a
// linear score per character (a softmax regression), trained on the
// templates' glyphs as received (shifted, softened, noisy, widened,
// narrowed and heavier) by feldhell_glyph_templates classifier.
#include <string>
#include <vector>

#include "machine/reader/glyph_features.h"

namespace machine::reader {

struct ClassifierWeights {
  std::string characters;      // the classes, a character each
  std::vector<float> weights;  // characters.size() rows of feature_count
};

// The weights shipped (glyph_classifier_data.cpp).
const ClassifierWeights& shipped_classifier();

class GlyphClassifier {
 public:
  explicit GlyphClassifier(const ClassifierWeights& weights = shipped_classifier());
  // The log-probability of each character given the features; -inf for a
  // character the classifier does not know. Indexed by unsigned char.
  void log_probabilities(const float* features, float* by_character) const;
  // The linear scores alone (the log-probabilities less a term common to
  // all), in the order of characters().
  void scores(const float* features, float* by_class) const;
  static constexpr size_t max_characters = 96;
  const std::string& characters() const { return characters_; }

 private:
  // Eight characters' weights side by side, feature by feature (the
  // compiler's vector extension, as in the glyph matcher).
  static constexpr int lanes = 8;
  typedef float Lanes __attribute__((vector_size(lanes * sizeof(float))));
  std::string characters_;
  std::vector<Lanes> weights_;   // per block of eight characters, feature_count of them
};

}  // namespace machine::reader
