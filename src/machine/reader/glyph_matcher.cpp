#include "machine/reader/glyph_matcher.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace machine::reader {

namespace {
// The charges for fitting a template of another width (per column of
// difference, squared) and for a shift (per row), in squared ink; in noise,
// where a stretched template fits the specks beside a glyph as readily as
// the glyph, stretching costs more.
constexpr float stretch_charge_quiet = 0.8f;
constexpr float stretch_charge_noisy = 1.2f;
constexpr float shift_charge = 0.3f;
// The classifier's score against the templates' fit: a character is chosen
// by its score less this much per unit of squared ink its best template
// fits worse than the best template of all; in noise, where the features
// are less sure than the fit, more.
constexpr float fit_weight_quiet = 4.0f;
constexpr float fit_weight_noisy = 8.0f;
// The characters the classifier ranks highest are matched against their
// templates even when their outlines were not near: this many (a third
// read no better on the tuning corpus, and costs matches).
constexpr int classifier_top = 2;
constexpr float classify_from = 0.5f;   // the share of the ink the best template explains
// Hell traffic is letters, digits and a few signs: the other signs (brackets,
// bars, braces and the like), whose few strokes a letter of an unknown
// design often resembles, are chosen by the classifier only by this much more.
constexpr float rare_sign_charge = 2.0f;
constexpr float rare_sign_fit_charge = 1.0f;   // and fitted so much worse, in squared ink
bool rare_sign(char c) { return !std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(".,?/-=+", c); }
// Templates whose outlines (ink per column and per row) come closest are
// matched cell by cell: this many.
constexpr int outline_shortlist = 32;

// The two loops most of the reading's time goes to, built twice on x86-64:
// for the AVX2 units where the machine has them (eight floats at a time in
// one register) and plainly; which runs is chosen at start. Neither uses
// fused multiply-adds, so both give the same sums to the last bit.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FELDHELL_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define FELDHELL_WIDE_VECTORS
#endif
typedef float Eight __attribute__((vector_size(8 * sizeof(float))));
// Loaded and stored whatever the alignment (the vectors' storage may not be on 32 bytes).
inline Eight load(const void* from) {
  Eight v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

// The template's cells (two vectors a column) against the columns' at each
// of the shifts, the rows from `first` up: the dot product at each. The
// number of shifts is fixed, so that the sums stay in registers.
constexpr int shifts = 2 * GlyphMatcher::max_shift + 1;
FELDHELL_WIDE_VECTORS void shifted_dots(const float (*cells)[frame_rows], const Eight* template_cells, int width, int first,
                                        float* dots) {
  Eight sums[shifts] = {};
  for (int c = 0; c < width; ++c)
    for (int s = 0; s < shifts; ++s) {
      sums[s] += load(cells[c] + first + s) * load(template_cells + 2 * c) +
                 load(cells[c] + first + s + 8) * load(template_cells + 2 * c + 1);
    }
  // Each shift's lanes added in their order, read back from memory (cheaper
  // than taking each lane out of its register).
  float lane_sums[shifts][8];
  std::memcpy(lane_sums, sums, sizeof lane_sums);
  for (int s = 0; s < shifts; ++s) {
    float dot = 0;
    for (int lane = 0; lane < 8; ++lane) dot += lane_sums[s][lane];
    dots[s] = dot;
  }
}

// Eight outlines' squared distances from the columns' scaled by `gain`,
// each weighed and charged the stretch: the columns' entries [0, width)
// first; where they alone put all eight beyond `farthest`, the rows' cannot
// bring any back, and false is returned; else the rows' [width, size) are
// added too and the costs written out.
FELDHELL_WIDE_VECTORS bool outline_costs(const float* outline, const Eight* outlines, const Eight* gain, const Eight* weight,
                                         float stretch, int width, int size, float farthest, float* costs) {
  Eight sum{};
  const Eight g = load(gain), w = load(weight);
  int i = 0;
  for (; i < width; ++i) {
    const Eight d = g * outline[i] - load(outlines + i);
    sum += d * d;
  }
  const Eight partial = sum * w + stretch;
  bool any_near = false;
  for (int lane = 0; lane < 8; ++lane) any_near = any_near || partial[lane] <= farthest;
  if (!any_near) return false;
  for (; i < size; ++i) {
    const Eight d = g * outline[i] - load(outlines + i);
    sum += d * d;
  }
  const Eight cost = sum * w + stretch;
  std::memcpy(costs, &cost, sizeof cost);
  return true;
}
}  // namespace

void blur_rows(const float* in, float* out, int rows) {
  // The rows between two blank ones, so that every row is worked alike.
  float padded[frame_rows + 2];
  if (rows > frame_rows) {
    for (int r = 0; r < rows; ++r) {
      const float below = r > 0 ? in[r - 1] : 0.0f;
      const float above = r + 1 < rows ? in[r + 1] : 0.0f;
      out[r] = 0.25f * below + 0.5f * in[r] + 0.25f * above;
    }
    return;
  }
  padded[0] = 0.0f;
  std::memcpy(padded + 1, in, sizeof(float) * static_cast<size_t>(rows));
  padded[rows + 1] = 0.0f;
  for (int r = 0; r < rows; ++r) out[r] = 0.25f * padded[r] + 0.5f * padded[r + 1] + 0.25f * padded[r + 2];
}

GlyphMatcher::GlyphMatcher() {
  static const std::shared_ptr<const Shapes> shipped_shapes = prepare(glyph_templates, glyph_template_count, glyph_template_fonts_in_noise);
  static const auto shipped = std::make_shared<const GlyphClassifier>(shipped_classifier());
  shapes_ = shipped_shapes;
  classifier_ = shipped;
}

GlyphMatcher::GlyphMatcher(const GlyphTemplate* templates, int count, const ClassifierWeights& classifier, int fonts_in_noise)
    : shapes_(prepare(templates, count, fonts_in_noise)), classifier_(std::make_shared<const GlyphClassifier>(classifier)) {}

std::shared_ptr<const GlyphMatcher::Shapes> GlyphMatcher::prepare(const GlyphTemplate* templates, int count, int fonts_in_noise) {
  auto shapes = std::make_shared<Shapes>();
  // Those tried in noise first, each in the order given.
  std::vector<const GlyphTemplate*> order;
  for (bool in_noise : {true, false})
    for (int i = 0; i < count; ++i)
      if ((templates[i].font < fonts_in_noise) == in_noise) order.push_back(&templates[i]);
  for (const GlyphTemplate* each : order) {
    const GlyphTemplate& t = *each;
    Prepared p;
    p.character = t.character;
    p.font = t.font;
    p.width = t.width;
    p.in_noise = t.font < fonts_in_noise;
    p.cells.assign(static_cast<size_t>(2 * t.width), Lanes{});
    std::vector<OutlineBlock>& group = shapes->by_width[t.width];
    // A template for quiet bands only begins a block of its own after those tried in noise.
    const bool after_noise = !p.in_noise && !group.empty() && shapes->templates[static_cast<size_t>(group.back().members[0])].in_noise;
    if (group.empty() || group.back().members[lanes - 1] >= 0 || after_noise) {
      OutlineBlock block;
      std::fill(std::begin(block.members), std::end(block.members), -1);
      block.ink = Lanes{} + 1.0f;
      block.inverse_weight = Lanes{} + 1.0f;
      // An empty lane's outline is far from any columns'.
      block.outline.assign(static_cast<size_t>(outline_size(t.width)), Lanes{} + 1e6f);
      group.push_back(block);
    }
    OutlineBlock& block = group.back();
    const int lane = static_cast<int>(std::find(std::begin(block.members), std::end(block.members), -1) - std::begin(block.members));
    block.members[lane] = static_cast<int>(shapes->templates.size());
    float ink = 0;
    for (int j = 0; j < outline_size(t.width); ++j) block.outline[static_cast<size_t>(j)][lane] = 0;
    float cells[max_template_width][padded_rows] = {};
    for (int c = 0; c < t.width; ++c) {
      float sharp[column_rows];
      for (int r = 0; r < column_rows; ++r) sharp[r] = (t.columns[c] >> r) & 1 ? 1.0f : 0.0f;
      blur_rows(sharp, cells[c], column_rows);
    }
    for (int c = 0; c < t.width; ++c) {
      const float* blurred = cells[c];
      std::memcpy(&p.cells[static_cast<size_t>(2 * c)], blurred, sizeof cells[c]);
      for (int r = 0; r < column_rows; ++r) {
        p.energy += blurred[r] * blurred[r];
        block.outline[static_cast<size_t>(c)][lane] += blurred[r];
        block.outline[static_cast<size_t>(t.width + r)][lane] += blurred[r];
        ink += blurred[r];
      }
    }
    block.ink[lane] = ink;
    block.inverse_weight[lane] = 1.0f / std::max(ink, 1.0f);
    shapes->widest = std::max(shapes->widest, p.width);
    shapes->of_character[static_cast<unsigned char>(t.character) & 127].push_back(static_cast<int>(shapes->templates.size()));
    shapes->templates.push_back(std::move(p));
  }
  for (int w = 0; w <= max_template_width; ++w)
    for (const OutlineBlock& block : shapes->by_width[w])
      shapes->blocks_in_noise[w] += shapes->templates[static_cast<size_t>(block.members[0])].in_noise ? 1 : 0;
  return shapes;
}

float GlyphMatcher::blank_cost(const FrameColumn* columns, int width) {
  float cost = 0;
  for (int c = 0; c < width; ++c) {
    float blurred[column_rows];
    blur_rows(columns[c].data() + frame_below, blurred, column_rows);
    for (float v : blurred) cost += v * v;
  }
  return cost;
}

GlyphMatch GlyphMatcher::match(const FrameColumn* columns, int width, int reach, Choice choice, Band band) const {
  reach = std::clamp(reach, 0, width_reach);
  const float stretch_charge = band == Band::noisy ? stretch_charge_noisy : stretch_charge_quiet;
  GlyphMatch best;
  best.cost = std::numeric_limits<float>::infinity();
  if (width <= 0) return best;
  // The received columns blurred.
  float blurred[max_template_width + 2 * width_reach][frame_rows];
  const int kept_width = std::min(width, max_template_width + 2 * width_reach);
  for (int c = 0; c < kept_width; ++c) blur_rows(columns[c].data(), blurred[c], frame_rows);

  // For each width tried: the columns stretched or squeezed to it, each a
  // mix of its two nearest, with the sums of squares below each row (any
  // 14 rows' is then a difference) and its outline: the ink of each column
  // and of each row.
  struct Fitted {
    float cells[max_template_width][frame_rows];
    float row_energy[frame_rows + 1];
    float outline[max_template_width + column_rows];   // ink per column, then per row
    float ink;
  };
  const int narrowest = std::max(1, width - reach), widest = std::min(max_template_width, width + reach);
  Fitted fitted[2 * width_reach + 1];
  // The nearest outlines: gathered as they come and, whenever twice as many
  // are in hand, cut down to the nearest (the farthest of which then bounds
  // what is gathered); ties go by index, so that which are kept never
  // depends on the order.
  std::vector<Candidate>& candidates = candidates_;
  candidates.clear();
  const float infinity = std::numeric_limits<float>::infinity();
  const auto distance_of = [](Candidate c) {
    const auto bits = static_cast<uint32_t>(c >> 32);
    float distance;
    std::memcpy(&distance, &bits, sizeof distance);
    return distance;
  };
  float farthest = infinity;
  const auto keep_nearest_only = [&] {
    std::nth_element(candidates.begin(), candidates.begin() + (outline_shortlist - 1), candidates.end());
    candidates.resize(static_cast<size_t>(outline_shortlist));
    farthest = distance_of(candidates.back());
  };
  const auto keep_nearest = [&](float outline_cost, int index) {
    uint32_t bits;
    std::memcpy(&bits, &outline_cost, sizeof bits);
    candidates.push_back(static_cast<Candidate>(bits) << 32 | static_cast<uint32_t>(index));
    if (candidates.size() == static_cast<size_t>(2 * outline_shortlist)) keep_nearest_only();
  };
  for (int w = narrowest; w <= widest; ++w) {
    const std::vector<OutlineBlock>& group = shapes_->by_width[w];
    if (group.empty()) continue;
    Fitted& f = fitted[w - narrowest];
    for (int j = 0; j < w; ++j) {
      const float x = w > 1 ? static_cast<float>(j) * static_cast<float>(kept_width - 1) / static_cast<float>(w - 1)
                            : static_cast<float>(kept_width - 1) / 2.0f;
      const int left = std::min(static_cast<int>(x), kept_width - 1);
      const int right = std::min(left + 1, kept_width - 1);
      const float share = x - static_cast<float>(left);
      for (int r = 0; r < frame_rows; ++r) f.cells[j][r] = (1 - share) * blurred[left][r] + share * blurred[right][r];
    }
    // Each row's sums, column by column (all rows at once; each row's in the columns' order).
    float row_ink[frame_rows] = {}, row_squares[frame_rows] = {};
    for (int j = 0; j < w; ++j)
      for (int r = 0; r < frame_rows; ++r) row_squares[r] += f.cells[j][r] * f.cells[j][r], row_ink[r] += f.cells[j][r];
    f.row_energy[0] = 0;
    for (int r = 0; r < frame_rows; ++r) f.row_energy[r + 1] = f.row_energy[r] + row_squares[r];
    f.ink = 0;
    for (int j = 0; j < w; ++j) {
      f.outline[j] = 0;
      for (int r = frame_below; r < frame_below + column_rows; ++r) f.outline[j] += f.cells[j][r];
      f.ink += f.outline[j];
    }
    // The rows' outline over the frame, each template row beside the same
    // row and its neighbours (the shifts are left to the cell match).
    for (int r = 0; r < column_rows; ++r) {
      const float* near = row_ink + frame_below + r - 1;
      f.outline[w + r] = std::max(near[1], 0.5f * (near[0] + near[2]));
    }
    // The outlines compared first, each scaled to the template's ink, eight templates at a time.
    const float stretch = stretch_charge * static_cast<float>((w - width) * (w - width));
    const int size = outline_size(w);
    const float inverse_ink = f.ink > 0 ? 1.0f / f.ink : 0.0f;
    const size_t blocks = band == Band::noisy ? shapes_->blocks_in_noise[w] : group.size();
    for (size_t b = 0; b < blocks; ++b) {
      const OutlineBlock& block = group[b];
      const Lanes gain = block.ink * inverse_ink;
      float cost[lanes];
      if (!outline_costs(f.outline, block.outline.data(), &gain, &block.inverse_weight, stretch, w, size, farthest, cost)) continue;
      // Most are farther than the farthest kept, and go at one comparison.
      for (int lane = 0; lane < lanes && block.members[lane] >= 0; ++lane)
        if (cost[lane] <= farthest) keep_nearest(cost[lane], block.members[lane]);
    }
  }
  // A template matched cell by cell at each shift; its best shift kept as
  // the best of all, or as the best of the other characters, if lower (and
  // as its character's when the classifier is to choose).
  const bool classifying = choice == Choice::by_classifier && !classifier_->characters().empty();
  std::vector<GlyphMatch>& by_class = by_class_;
  if (classifying) by_class.assign(128, GlyphMatch{0, infinity, -1, 0, 0});
  const auto by_class_of = [&](char c) -> GlyphMatch& { return by_class[static_cast<unsigned char>(c) & 127]; };
  float runner_up = infinity;
  bool from_shortlist = true;   // the classifier's extra templates leave the best of all as it was
  const auto match_cells = [&](int index) {
    const Prepared& t = shapes_->templates[static_cast<size_t>(index)];
    const int w = t.width;
    if (w < narrowest || w > widest || (band == Band::noisy && !t.in_noise)) return;
    const Fitted& f = fitted[w - narrowest];
    const float scale = static_cast<float>(width) / static_cast<float>(w);
    const float stretch = stretch_charge * static_cast<float>((w - width) * (w - width));
    // The template against the columns at each shift: the sender's column
    // is 14 rows from frame row frame_below + s, the template's row r at its
    // row r (the two padding rows are blank in the template).
    float dots[shifts];
    shifted_dots(f.cells, t.cells.data(), w, frame_below - max_shift, dots);
    GlyphMatch m{t.character, infinity, t.font, 0, 0};
    const float sign_charge = rare_sign(t.character) ? rare_sign_fit_charge : 0.0f;
    float best_residual = 0, best_energy = 0;
    for (int s = -max_shift; s <= max_shift; ++s) {
      const float dot = dots[s + max_shift];
      const int bottom = frame_below + s;
      const float energy = f.row_energy[bottom + column_rows] - f.row_energy[bottom];
      // What is left of the columns' ink once the template, at its best strength, is taken away.
      const float residual = dot > 0 ? energy - dot * dot / t.energy : energy;
      const float cost = residual * scale + stretch + shift_charge * static_cast<float>(std::abs(s)) + sign_charge;
      if (cost < m.cost) m.cost = cost, best_residual = residual, best_energy = energy;
    }
    if (m.cost < infinity) m.explained = best_energy > 0 ? 1 - best_residual / best_energy : 0;
    if (from_shortlist && m.cost < best.cost) {
      if (m.character != best.character) runner_up = best.cost;
      best = m;
    } else if (from_shortlist && m.character != best.character) {
      runner_up = std::min(runner_up, m.cost);
    }
    if (classifying && m.cost < by_class_of(m.character).cost) by_class_of(m.character) = m;
  };
  // The closest outlines are matched cell by cell, the nearest first.
  if (candidates.size() > static_cast<size_t>(outline_shortlist)) keep_nearest_only();
  std::sort(candidates.begin(), candidates.end());
  for (const Candidate c : candidates) match_cells(static_cast<int>(c & 0xFFFFFFFFu));
  best.lead = runner_up - best.cost;
  // A glyph no template explains half of is not read at all: the classifier is not asked.
  if (!classifying || best.character == 0 || best.explained < classify_from) return best;
  // The classifier's word beside the templates': each character whose
  // templates came near, and the few it ranks highest, scored by the
  // classifier less what its best template fits worse than the best of all.
  float features[feature_count], scores[GlyphClassifier::max_characters];
  glyph_features(columns, width, features);
  classifier_->scores(features, scores);
  const std::string& known = classifier_->characters();
  int top[classifier_top];
  for (int k = 0; k < classifier_top; ++k) {
    top[k] = -1;
    for (int c = 0; c < static_cast<int>(known.size()); ++c)
      if (std::find(top, top + k, c) == top + k && (top[k] < 0 || scores[c] > scores[top[k]])) top[k] = c;
  }
  from_shortlist = false;
  for (int c : top)
    if (c >= 0 && by_class_of(known[static_cast<size_t>(c)]).character == 0)
      for (int index : shapes_->of_character[static_cast<unsigned char>(known[static_cast<size_t>(c)])]) match_cells(index);
  float chosen_value = -std::numeric_limits<float>::infinity();
  GlyphMatch chosen = best;
  for (size_t c = 0; c < known.size(); ++c) {
    const GlyphMatch& m = by_class_of(known[c]);
    if (m.character == 0) continue;
    const float fit_weight = band == Band::noisy ? fit_weight_noisy : fit_weight_quiet;
    const float value = scores[c] - fit_weight * (m.cost - best.cost) - (rare_sign(known[c]) ? rare_sign_charge : 0.0f);
    if (value > chosen_value) chosen_value = value, chosen = m;
  }
  best.character = chosen.character;
  best.font = chosen.font;
  return best;
}

}  // namespace machine::reader
