#pragma once
// Tells which glyph a few received columns show: the columns, blurred a
// little up and down, against the templates of a similar width (stretched
// or squeezed to it) whose outlines are nearest, at small shifts up and down; the cost is what is left
// of the columns' ink, squared, over the 14 rows of the template's column,
// once the template at its best strength is taken away (so that a fade or
// a bolder font does not count), in the received columns' measure, with a
// small charge for the stretch and the shift. Which character it is, among
// those whose templates came near and those a classifier of the glyph's
// size-free features (glyph_classifier.h) ranks highest, is the classifier's
// choice less a charge for a template that fits worse than the best: exact
// shapes alone tell one font's letters well and another font's badly. No
// language is assumed; the signs Hell traffic hardly uses are charged a little.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/reader/glyph_classifier.h"
#include "machine/reader/glyph_templates.h"
#include "machine/reader/reading_frame.h"

namespace machine::reader {

struct GlyphMatch {
  char character = 0;
  float cost = 0;      // the ink left unexplained, squared, as the columns' own ink is measured
  int font = -1;       // the template's font
  float explained = 0; // the share of the columns' ink the template explains
  float lead = 0;      // how much more the best template of any other character costs (infinity: none came near)
};

class GlyphMatcher {
 public:
  // Against the shipped templates, or against a list of one's own (the
  // list is copied from). Templates of fonts from `fonts_in_noise` on are
  // tried on quiet bands only: in noise, the more designs there are, the
  // more of them fit its specks as well as a glyph.
  GlyphMatcher();
  GlyphMatcher(const GlyphTemplate* templates, int count, const ClassifierWeights& classifier, int fonts_in_noise = 256);
  // The columns' best match; character 0 when no template is near in width.
  // `reach`: templates at most this much wider or narrower are tried (up to width_reach).
  // How the character is chosen: the best template's, or the classifier's
  // choice among the near ones; the cost is the best template's either way.
  // Where the columns were received: on a quiet band, or in noise, where a
  // stretched template and the classifier's word are trusted less.
  enum class Choice { by_templates, by_classifier };
  enum class Band { quiet, noisy };
  GlyphMatch match(const FrameColumn* columns, int width, int reach = width_reach,
                   Choice choice = Choice::by_classifier, Band band = Band::quiet) const;
  // What leaving the columns unread costs: the ink of their own 14 rows, squared.
  static float blank_cost(const FrameColumn* columns, int width);
  // The widest columns that may match: the widest template's, and the reach beyond.
  int widest_match() const { return shapes_->widest + width_reach; }

  static constexpr int max_shift = 2;          // rows up or down
  // Templates whose outlines (ink per column and per row) come closest are
  // matched cell by cell: this many (a whole number of fours).
  static constexpr int outline_shortlist = 32;
  static constexpr int width_reach = 1;        // templates this much wider or narrower are tried

 private:
  // Eight floats worked on at once (the compiler's vector extension: SIMD
  // where the machine has it, plain arithmetic where not).
  static constexpr int lanes = 8;
  typedef float Lanes __attribute__((vector_size(lanes * sizeof(float))));
  static constexpr int padded_rows = 16;   // a column's 14 rows and two blank, two vectors
  struct Prepared {
    char character = 0;
    int font = 0;
    int width = 0;
    bool in_noise = true;           // tried on noisy bands too
    float energy = 0;               // the blurred template's sum of squares
    std::vector<Lanes> cells;       // per column, its rows blurred (padded_rows)
  };
  // The templates of one width, eight at a time, with their outlines (ink
  // per column, then per row) side by side, a template a lane, for a quick
  // first look. Lanes past the last template hold none (member -1).
  struct OutlineBlock {
    int members[lanes];             // into the templates
    Lanes ink;
    Lanes inverse_weight;           // 1 over the ink, at least 1: an outline's distance is weighed by it
    std::vector<Lanes> outline;     // outline_size(width) of them
  };
  static constexpr int outline_size(int width) { return width + column_rows; }
  // The templates as prepared for matching.
  struct Shapes {
    std::vector<Prepared> templates;
    int widest = 0;
    // Each width's blocks: those tried in noise first (no block mixes the two), then the rest.
    std::vector<OutlineBlock> by_width[max_template_width + 1];
    size_t blocks_in_noise[max_template_width + 1] = {};
    std::vector<int> of_character[128];   // each character's templates
  };
  static std::shared_ptr<const Shapes> prepare(const GlyphTemplate* templates, int count, int fonts_in_noise);
  // A template on the shortlist: its outline's distance in the high half,
  // its index in the low, so that one comparison orders by distance and
  // then by index (a distance is never negative, and the bits of such
  // floats order as the floats do; the sign bit stays clear, so that the
  // keys order alike as signed numbers). A place not yet taken holds an
  // infinite distance and the last index, beyond every template's.
  using Candidate = long long;
  static constexpr Candidate no_candidate = Candidate{0x7F800000} << 32 | 0xFFFFFFFF;
  // The shipped templates and classifier are prepared once, and shared by
  // every matcher made with them (a reader is made for each run or test).
  std::shared_ptr<const Shapes> shapes_;
  std::shared_ptr<const GlyphClassifier> classifier_;
  mutable Candidate shortlist_[outline_shortlist] = {};   // scratch: the nearest outlines, in order
  mutable std::vector<GlyphMatch> by_class_;    // scratch: each character's best match
};

// The vertical blur both sides are seen through: a quarter, a half, a quarter.
void blur_rows(const float* in, float* out, int rows);

}  // namespace machine::reader
