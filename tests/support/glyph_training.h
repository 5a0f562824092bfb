#pragma once
// Trains the glyph classifier: the templates' glyphs received as the reader
// receives them (a row or so high or low, sharp or softened by the channel,
// a column wider or narrower, strokes a row heavier), their features, and a
// softmax regression over them fitted by stochastic gradient descent in a
// fixed order (so that the same fonts give the same weights).
#include <vector>

#include "machine/reader/glyph_classifier.h"
#include "machine/reader/glyph_templates.h"
#include "machine/reader/reading_frame.h"

namespace glyph_training {

// The glyph as received: `shift` rows up, softened or not.
std::vector<machine::reader::FrameColumn> received(const machine::reader::GlyphTemplate& t, int shift, bool soft);

struct Sample {
  char character;
  std::vector<float> features;
};

// Every template in its variants.
std::vector<Sample> samples_of(const std::vector<machine::reader::GlyphTemplate>& templates);

machine::reader::ClassifierWeights train(const std::vector<Sample>& samples);

}  // namespace glyph_training
