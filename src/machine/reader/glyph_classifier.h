#pragma once
// Which character a glyph's features (glyph_features.h) most likely show: a
// linear score per character, trained on several fonts' glyphs as received
// (shifted, softened, widened and narrowed), turned into probabilities.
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
  // The linear scores alone (the log-probabilities less a term common to all).
  void scores(const float* features, float* by_character) const;
  const std::string& characters() const { return characters_; }

 private:
  std::string characters_;
  std::vector<float> weights_;
};

}  // namespace machine::reader
