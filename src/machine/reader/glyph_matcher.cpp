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

// The loops most of the reading's time goes to, built twice on x86-64: for
// the AVX2 units where the machine has them (eight floats at a time in one
// register) and plainly; which runs is chosen at start. None uses fused
// multiply-adds, so both give the same sums to the last bit.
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

// A template's cells (two vectors a column) against the columns' at each
// of the shifts, the rows from `first` up, and what is left of the columns'
// ink at each once the template, at its best strength, is taken away
// (`energy`: the columns' sum of squares over the rows the template covers
// at each shift; `template_energy`: the template's).
constexpr int shifts = 2 * GlyphMatcher::max_shift + 1;
struct CellFit {
  const float (*cells)[frame_rows];
  const Eight* template_cells;
  int width;
  const float* energy;
  float template_energy;
  float residuals[shifts];
};
// One column's products added to the sums at each shift.
inline void add_column(Eight* sums, const float* cells, const Eight* template_cells) {
  for (int s = 0; s < shifts; ++s) sums[s] += load(cells + s) * load(template_cells) + load(cells + s + 8) * load(template_cells + 1);
}
inline void residuals_of(const Eight* sums, const float* energy, float template_energy, float* residuals) {
  // Each shift's lanes added in their order, read back from memory (cheaper
  // than taking each lane out of its register).
  float lane_sums[shifts][8];
  std::memcpy(lane_sums, sums, sizeof lane_sums);
  float dots[8] = {};
  for (int s = 0; s < shifts; ++s) {
    float dot = 0;
    for (int lane = 0; lane < 8; ++lane) dot += lane_sums[s][lane];
    dots[s] = dot;
  }
  // The shifts' residuals side by side (the lanes past them are never read).
  const Eight dot = load(dots), energies = load(energy);
  const Eight residual = dot > 0 ? energies - dot * dot / template_energy : energies;
  std::memcpy(residuals, &residual, sizeof(float) * shifts);
}
// Two templates at once, so that their sums, chains of additions, run side
// by side (each summed as it would be alone). The number of shifts is
// fixed, so that the sums stay in registers.
FELDHELL_WIDE_VECTORS void shifted_residuals(CellFit& one, CellFit& other, int first) {
  Eight sums[shifts] = {}, other_sums[shifts] = {};
  const int both = std::min(one.width, other.width);
  int c = 0;
  for (; c < both; ++c) {
    add_column(sums, one.cells[c] + first, one.template_cells + 2 * c);
    add_column(other_sums, other.cells[c] + first, other.template_cells + 2 * c);
  }
  for (int rest = c; rest < one.width; ++rest) add_column(sums, one.cells[rest] + first, one.template_cells + 2 * rest);
  for (int rest = c; rest < other.width; ++rest) add_column(other_sums, other.cells[rest] + first, other.template_cells + 2 * rest);
  residuals_of(sums, one.energy, one.template_energy, one.residuals);
  residuals_of(other_sums, other.energy, other.template_energy, other.residuals);
}

// Four blocks of eight outlines at once (their sums are four chains of
// additions that run side by side): each outline's squared distance from
// the columns' scaled by its block's `gain`, weighed and charged the
// stretch. The columns' entries [0, width) first; where they alone put all
// the outlines beyond `farthest`, the rows' cannot bring any back, and
// false is returned; else the rows' [width, size) are added too and the
// costs written out.
constexpr int blocks_at_once = 4;
FELDHELL_WIDE_VECTORS bool outline_costs(const float* outline, const Eight* const* outlines, const Eight* gains, const Eight* weights,
                                         float stretch, int width, int size, float farthest, float (*costs)[8]) {
  Eight sums[blocks_at_once] = {};
  int i = 0;
  for (; i < width; ++i)
    for (int b = 0; b < blocks_at_once; ++b) {
      const Eight d = gains[b] * outline[i] - load(outlines[b] + i);
      sums[b] += d * d;
    }
  bool any_near = false;
  for (int b = 0; b < blocks_at_once; ++b) {
    const Eight partial = sums[b] * weights[b] + stretch;
    for (int lane = 0; lane < 8; ++lane) any_near = any_near || partial[lane] <= farthest;
  }
  if (!any_near) return false;
  for (; i < size; ++i)
    for (int b = 0; b < blocks_at_once; ++b) {
      const Eight d = gains[b] * outline[i] - load(outlines[b] + i);
      sums[b] += d * d;
    }
  for (int b = 0; b < blocks_at_once; ++b) {
    const Eight cost = sums[b] * weights[b] + stretch;
    std::memcpy(costs[b], &cost, sizeof cost);
  }
  return true;
}

// Keys put into their places in the ascending list of outline_shortlist
// keys, the last falling off each time; a key beyond the last leaves the
// list as it was. The list stays in registers while the keys are put in,
// without branches: as the list is in order, a key in it stays where it is
// below the new key, and above it gives way to the key before it, or to the
// new key where that one is below.
typedef long long Keys __attribute__((vector_size(4 * sizeof(long long))));
FELDHELL_WIDE_VECTORS void insert_keys(long long* list, const long long* keys, int count) {
  constexpr int blocks = GlyphMatcher::outline_shortlist / 4;
  Keys held[blocks];
  std::memcpy(held, list, sizeof held);
  const Keys lowest = Keys{} - 1;   // below every key
  for (int i = 0; i < count; ++i) {
    const Keys key = Keys{} + keys[i];
    Keys moved[blocks];
    for (int k = 0; k < blocks; ++k) {
      const Keys before = __builtin_shufflevector(k > 0 ? held[k - 1] : lowest, held[k], 3, 4, 5, 6);
      const Keys arriving = before < key ? key : before;
      moved[k] = held[k] < key ? held[k] : arriving;
    }
    std::memcpy(held, moved, sizeof held);
  }
  std::memcpy(list, held, sizeof held);
}
// The columns (blurred) stretched or squeezed to width w, each a mix of its
// two nearest, with the sums of squares over the 14 rows at each shift and
// its outline: the ink of each column and of each row.
struct Fitted {
  float cells[max_template_width][frame_rows];
  float shift_energy[8];   // lanes past the shifts 0
  float outline[max_template_width + column_rows];   // ink per column, then per row
  float ink;
};
FELDHELL_WIDE_VECTORS void fit_to_width(const float (*blurred)[frame_rows], int kept_width, int w, Fitted& f) {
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
  float row_energy[frame_rows + 1];
  row_energy[0] = 0;
  for (int r = 0; r < frame_rows; ++r) row_energy[r + 1] = row_energy[r] + row_squares[r];
  std::fill(std::begin(f.shift_energy), std::end(f.shift_energy), 0.0f);
  constexpr int max_shift = GlyphMatcher::max_shift;
  for (int s = -max_shift; s <= max_shift; ++s)
    f.shift_energy[s + max_shift] = row_energy[frame_below + s + column_rows] - row_energy[frame_below + s];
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

  // The columns fitted to each width tried (fit_to_width).
  const int narrowest = std::max(1, width - reach), widest = std::min(max_template_width, width + reach);
  Fitted fitted[2 * width_reach + 1];
  // The nearest outlines, in order: each put into its place as it comes
  // (the farthest kept then bounds what is looked at). Ties go by index, so
  // that which are kept never depends on the order.
  Candidate* nearest = shortlist_;
  std::fill(nearest, nearest + outline_shortlist, no_candidate);
  const auto distance_of = [](Candidate c) {
    const auto bits = static_cast<uint32_t>(c >> 32);
    float distance;
    std::memcpy(&distance, &bits, sizeof distance);
    return distance;
  };
  float farthest = std::numeric_limits<float>::infinity();
  // The columns' own width first: its templates are nearest as a rule, and
  // once the shortlist holds near ones, fewer others come into it.
  int widths[2 * width_reach + 1], width_count = 0;
  if (width >= narrowest && width <= widest) widths[width_count++] = width;
  for (int w = narrowest; w <= widest; ++w)
    if (w != width) widths[width_count++] = w;
  for (int i = 0; i < width_count; ++i) {
    const int w = widths[i];
    const std::vector<OutlineBlock>& group = shapes_->by_width[w];
    if (group.empty()) continue;
    Fitted& f = fitted[w - narrowest];
    fit_to_width(blurred, kept_width, w, f);
    // The outlines compared first, each scaled to the template's ink, eight templates at a time.
    const float stretch = stretch_charge * static_cast<float>((w - width) * (w - width));
    const int size = outline_size(w);
    const float inverse_ink = f.ink > 0 ? 1.0f / f.ink : 0.0f;
    // In noise only the templates tried there, which come first.
    const size_t blocks = band == Band::noisy ? shapes_->blocks_in_noise[w] : group.size();
    for (size_t first = 0; first < blocks; first += blocks_at_once) {
      // The last block stands in for those past the end (its costs then go unread).
      const size_t count = std::min(blocks - first, static_cast<size_t>(blocks_at_once));
      const Eight* outlines[blocks_at_once];
      Lanes gains[blocks_at_once], weights[blocks_at_once];
      for (size_t b = 0; b < blocks_at_once; ++b) {
        const OutlineBlock& block = group[first + std::min(b, count - 1)];
        outlines[b] = block.outline.data();
        gains[b] = block.ink * inverse_ink;
        weights[b] = block.inverse_weight;
      }
      float costs[blocks_at_once][lanes];
      if (!outline_costs(f.outline, outlines, gains, weights, stretch, w, size, farthest, costs)) continue;
      for (size_t b = 0; b < count; ++b) {
        const OutlineBlock& block = group[first + b];
        const float* cost = costs[b];
        // Most are farther than the farthest kept, and go at one comparison.
        Candidate near[lanes];
        int near_count = 0;
        for (int lane = 0; lane < lanes && block.members[lane] >= 0; ++lane) {
          uint32_t bits;
          std::memcpy(&bits, &cost[lane], sizeof bits);
          near[near_count] = static_cast<Candidate>(bits) << 32 | static_cast<uint32_t>(block.members[lane]);
          near_count += cost[lane] <= farthest;
        }
        if (near_count == 0) continue;
        insert_keys(nearest, near, near_count);
        farthest = distance_of(nearest[outline_shortlist - 1]);
      }
    }
  }
  const float infinity = std::numeric_limits<float>::infinity();
  // A template matched cell by cell at each shift; its best shift kept as
  // the best of all, or as the best of the other characters, if lower (and
  // as its character's when the classifier is to choose).
  const bool classifying = choice == Choice::by_classifier && !classifier_->characters().empty();
  std::vector<GlyphMatch>& by_class = by_class_;
  if (classifying) by_class.assign(128, GlyphMatch{0, infinity, -1, 0, 0});
  const auto by_class_of = [&](char c) -> GlyphMatch& { return by_class[static_cast<unsigned char>(c) & 127]; };
  float runner_up = infinity;
  bool from_shortlist = true;   // the classifier's extra templates leave the best of all as it was
  // Templates matched cell by cell at each shift, two at a time (the
  // second may be none, -1); each one's best shift then kept as the best of
  // all, or as the best of the other characters, if lower (and as its
  // character's when the classifier is to choose), in their order.
  const auto match_cells = [&](int one, int other) {
    int indices[2] = {one, other};
    CellFit fits[2];
    bool used[2];
    for (int k = 0; k < 2; ++k) {
      used[k] = indices[k] >= 0;
      if (!used[k]) continue;
      const Prepared& t = shapes_->templates[static_cast<size_t>(indices[k])];
      used[k] = t.width >= narrowest && t.width <= widest && (band != Band::noisy || t.in_noise);
      if (!used[k]) continue;
      const Fitted& f = fitted[t.width - narrowest];
      fits[k] = CellFit{f.cells, t.cells.data(), t.width, f.shift_energy, t.energy, {}};
    }
    if (!used[0] && !used[1]) return;
    // The sender's column is 14 rows from frame row frame_below + s, the
    // template's row r at its row r (the two padding rows are blank in the template).
    shifted_residuals(fits[used[0] ? 0 : 1], fits[used[1] ? 1 : 0], frame_below - max_shift);
    for (int k = 0; k < 2; ++k) {
      if (!used[k]) continue;
      const Prepared& t = shapes_->templates[static_cast<size_t>(indices[k])];
      const int w = t.width;
      const float scale = static_cast<float>(width) / static_cast<float>(w);
      const float stretch = stretch_charge * static_cast<float>((w - width) * (w - width));
      GlyphMatch m{t.character, infinity, t.font, 0, 0};
      const float sign_charge = rare_sign(t.character) ? rare_sign_fit_charge : 0.0f;
      float best_residual = 0, best_energy = 0;
      for (int s = -max_shift; s <= max_shift; ++s) {
        const float residual = fits[k].residuals[s + max_shift];
        const float cost = residual * scale + stretch + shift_charge * static_cast<float>(std::abs(s)) + sign_charge;
        if (cost < m.cost) m.cost = cost, best_residual = residual, best_energy = fits[k].energy[s + max_shift];
      }
      if (m.cost < infinity) m.explained = best_energy > 0 ? 1 - best_residual / best_energy : 0;
      if (from_shortlist && m.cost < best.cost) {
        if (m.character != best.character) runner_up = best.cost;
        best = m;
      } else if (from_shortlist && m.character != best.character) {
        runner_up = std::min(runner_up, m.cost);
      }
      if (classifying && m.cost < by_class_of(m.character).cost) by_class_of(m.character) = m;
    }
  };
  // The closest outlines are matched cell by cell, the nearest first.
  int shortlisted = 0;
  while (shortlisted < outline_shortlist && nearest[shortlisted] != no_candidate) ++shortlisted;
  const auto index_of = [&](int k) { return k < shortlisted ? static_cast<int>(nearest[k] & 0xFFFFFFFFu) : -1; };
  for (int k = 0; k < shortlisted; k += 2) match_cells(index_of(k), index_of(k + 1));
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
    if (c >= 0 && by_class_of(known[static_cast<size_t>(c)]).character == 0) {
      const std::vector<int>& of = shapes_->of_character[static_cast<unsigned char>(known[static_cast<size_t>(c)])];
      for (size_t k = 0; k < of.size(); k += 2) match_cells(of[k], k + 1 < of.size() ? of[k + 1] : -1);
    }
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
