// The waterfall's picture: the receiver's pass band marked on its scale, a
// tone drawn where its frequency is, the newest line on top, levels shown
// against the noise floor whatever the audio's own level, a clean signal
// crisp and band noise with its grain, and the wheel's level and contrast
// recolouring the lines shown.
#include "machine/imaging/waterfall_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <set>
#include <vector>

#include "hell_text.h"
#include "machine/radio/waterfall_analysis.h"

namespace machine {
namespace {

// A tone in a little white noise (a fixed LCG), as the card's input would have it.
std::vector<float> noisy_tone(double rate_hz, double hz, double amplitude, double noise, double seconds) {
  std::vector<float> out(static_cast<size_t>(rate_hz * seconds));
  uint32_t lcg = 12345;
  for (size_t i = 0; i < out.size(); ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    const double n = noise * (static_cast<double>(lcg >> 8) / 8388608.0 - 1.0);
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate_hz) + n);
  }
  return out;
}

// Every line the audio makes, into the image.
void feed(WaterfallImage& image, const std::vector<float>& audio, double rate_hz) {
  WaterfallAnalysis a(rate_hz);
  a.add(audio.data(), audio.size());
  std::vector<float> line(WaterfallAnalysis::columns);
  while (a.lines_due() > 0) {
    a.next_line(line.data());
    image.add_line(line.data());
  }
}

// Text keyed in Feld Hell (245 half-pixels a second, hard on and off) on a
// tone after half a second of silence, as a 16-bit recording holds it:
// nothing but the signal and the recording's own rounding.
std::vector<float> clean_hell(double rate_hz, double hz, const char* text) {
  const std::vector<int> bits = hell_text::font_half_pixels(text);
  const double lead_s = 0.5, half_pixel_s = 1.0 / 245.0;
  std::vector<float> out(static_cast<size_t>((lead_s + bits.size() * half_pixel_s + 0.5) * rate_hz));
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate_hz, k = (t - lead_s) / half_pixel_s;
    const bool on = k >= 0 && static_cast<size_t>(k) < bits.size() && bits[static_cast<size_t>(k)];
    out[i] = on ? static_cast<float>(std::lround(0.4 * std::sin(2.0 * std::numbers::pi * hz * t) * 32767) / 32767.0) : 0.0f;
  }
  return out;
}

// Every line the audio makes into the image, each handed to `check` with its levels once it is shown.
void feed_checking(WaterfallImage& image, const std::vector<float>& audio, double rate_hz,
                   const std::function<void(const std::vector<float>& line_db)>& check) {
  WaterfallAnalysis a(rate_hz);
  a.add(audio.data(), audio.size());
  std::vector<float> line(WaterfallAnalysis::columns);
  while (a.lines_due() > 0) {
    a.next_line(line.data());
    image.add_line(line.data());
    check(line);
  }
}

// Colour index 191 and up: yellow to white.
constexpr int bright_index = 191;

std::vector<uint32_t> render(const WaterfallImage& image) {
  std::vector<uint32_t> pixels(static_cast<size_t>(WaterfallImage::width) * WaterfallImage::height);
  image.render(pixels.data(), WaterfallImage::width);
  return pixels;
}

int brightness(uint32_t rgb) { return static_cast<int>((rgb >> 16) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)); }

// The columns of the band's marked edges on the scale's bottom row.
std::pair<int, int> marked_band(const std::vector<uint32_t>& pixels) {
  const uint32_t* row = pixels.data() + static_cast<size_t>(WaterfallImage::scale_rows - 1) * WaterfallImage::width;
  int first = -1, last = -1;
  for (int x = 0; x < WaterfallImage::width; ++x) {
    if (row[x] != WaterfallImage::band_edge_colour) continue;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
}

// The column of the brightest pixels of a line row (age 0: the newest): the
// middle of their first run, the dotted band edges left out.
int brightest_column(const std::vector<uint32_t>& pixels, int age) {
  const uint32_t* row = pixels.data() + static_cast<size_t>(WaterfallImage::scale_rows + age) * WaterfallImage::width;
  auto value = [row](int x) { return row[x] == WaterfallImage::band_edge_colour ? -1 : brightness(row[x]); };
  int best = 0;
  for (int x = 0; x < WaterfallImage::width; ++x)
    if (value(x) > value(best)) best = x;
  int end = best;
  while (end + 1 < WaterfallImage::width && (value(end + 1) == value(best) || value(end + 1) < 0)) ++end;
  while (value(end) < 0) --end;
  return (best + end) / 2;
}

TEST(WaterfallImage, TheScaleMarksThePassBandBetweenItsThreeDecibelEdges) {
  const std::vector<uint32_t> pixels = render(WaterfallImage());
  const auto [low, high] = marked_band(pixels);
  EXPECT_EQ(low, WaterfallAnalysis::column_for_hz(766));
  EXPECT_EQ(high, WaterfallAnalysis::column_for_hz(920));
  const uint32_t* bottom = pixels.data() + static_cast<size_t>(WaterfallImage::scale_rows - 1) * WaterfallImage::width;
  EXPECT_EQ(bottom[WaterfallAnalysis::column_for_hz(850)], WaterfallImage::centre_colour);
  int inside = 0;
  for (int x = low + 1; x < high; ++x) inside += bottom[x] == WaterfallImage::band_colour;
  EXPECT_GT(inside, (high - low) * 3 / 4) << "the band is a bar";
  EXPECT_EQ(bottom[WaterfallAnalysis::column_for_hz(640)], WaterfallImage::scale_background);
  EXPECT_EQ(bottom[WaterfallAnalysis::column_for_hz(1130)], WaterfallImage::scale_background);
}

TEST(WaterfallImage, AToneIsDrawnInOrOutOfTheMarkedBandAsItsFrequencyLies) {
  struct Case {
    double rate_hz, tone_hz;
    bool in_band;
  };
  const Case cases[] = {{8000, 850, true}, {48000, 850, true}, {44100, 790, true}, {8000, 900, true},
                        {8000, 1000, false}, {48000, 700, false}, {8000, 2000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tone_hz << " Hz at " << c.rate_hz << " Hz");
    WaterfallImage image;
    feed(image, noisy_tone(c.rate_hz, c.tone_hz, 0.3, 0.01, 2.0), c.rate_hz);
    const std::vector<uint32_t> pixels = render(image);
    const auto [low, high] = marked_band(pixels);
    for (int age : {0, 7, 20}) {
      const int peak = brightest_column(pixels, age);
      EXPECT_NEAR(WaterfallAnalysis::column_hz(peak), c.tone_hz, 8.0) << "line " << age;
      EXPECT_EQ(peak > low && peak < high, c.in_band) << "line " << age << ": peak at column " << peak;
    }
  }
}

TEST(WaterfallImage, TheNewestLineIsOnTopAndTheOldestScrollsOut) {
  WaterfallImage image;
  feed(image, noisy_tone(8000, 500, 0.3, 0.01, 0.5), 8000);    // 12 lines
  feed(image, noisy_tone(8000, 1500, 0.3, 0.01, 0.5), 8000);   // 12 more, newer
  std::vector<uint32_t> pixels = render(image);
  EXPECT_NEAR(WaterfallAnalysis::column_hz(brightest_column(pixels, 2)), 1500, 8);
  EXPECT_NEAR(WaterfallAnalysis::column_hz(brightest_column(pixels, 20)), 500, 8);
  feed(image, noisy_tone(8000, 2000, 0.3, 0.01, 5.0), 8000);   // 124 lines: more than are shown
  pixels = render(image);
  for (int age = 0; age < WaterfallImage::line_rows; age += 10)
    EXPECT_NEAR(WaterfallAnalysis::column_hz(brightest_column(pixels, age)), 2000, 8) << "line " << age;
}

TEST(WaterfallImage, LevelsAreShownAgainstTheNoiseFloorWhateverTheAudiosLevel) {
  // The same signal at two levels 40 dB apart looks the same once the floor has been followed.
  WaterfallImage loud, quiet;
  const std::vector<float> audio = noisy_tone(8000, 1200, 0.3, 0.01, 3.0);
  std::vector<float> softer(audio);
  for (float& s : softer) s *= 0.01f;
  feed(loud, audio, 8000);
  feed(quiet, softer, 8000);
  EXPECT_NEAR(loud.colour_scale().floor_db() - quiet.colour_scale().floor_db(), 40.0, 0.5);
  const std::vector<uint32_t> a = render(loud), b = render(quiet);
  const int tone = WaterfallAnalysis::column_for_hz(1200);
  const size_t newest = static_cast<size_t>(WaterfallImage::scale_rows) * WaterfallImage::width;
  int differing = 0;
  for (int x = 0; x < WaterfallImage::width; ++x) differing += std::abs(brightness(a[newest + x]) - brightness(b[newest + x])) > 12;
  EXPECT_LT(differing, 6);
  EXPECT_GT(brightness(a[newest + tone]), 600) << "a tone well above the noise is near white";
  EXPECT_LT(brightness(a[newest + WaterfallAnalysis::column_for_hz(400)]), 200) << "the noise is dark";
}

TEST(WaterfallImage, ACleanSignalIsCrispItsSidelobesSixtyDecibelsDownAreBackground) {
  for (double rate_hz : {8000.0, 48000.0}) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz");
    WaterfallImage image;
    const int tone = WaterfallAnalysis::column_for_hz(1000);
    int keyed_lines = 0, widest = 0, far_columns = 0;
    feed_checking(image, clean_hell(rate_hz, 1000, "CQ CQ DE Q9ZZX"), rate_hz, [&](const std::vector<float>& db) {
      if (image.colour_index(0, tone) < bright_index) return;   // the tone keyed off, or hardly on
      ++keyed_lines;
      const double peak = image.colour_scale().peak_db();
      int first = -1, last = -1;
      for (int x = 0; x < WaterfallImage::width; ++x) {
        const int index = image.colour_index(0, x);
        if (db[x] <= peak - 60) {
          ++far_columns;
          EXPECT_EQ(index, 0) << "column " << x << " at " << db[x] << " dB, the peak at " << peak;
        }
        if (index < bright_index) continue;
        if (first < 0) first = x;
        last = x;
      }
      EXPECT_TRUE(first <= tone && tone <= last);
      widest = std::max(widest, last - first + 1);
    });
    ASSERT_GT(keyed_lines, 20);
    EXPECT_GT(far_columns, keyed_lines) << "the check above had columns 60 dB down to look at";
    // The bright band: the keying's main lobe, not the whole band.
    EXPECT_LT(widest * WaterfallAnalysis::top_hz / WaterfallAnalysis::columns, 200.0) << widest << " columns";
  }
}

TEST(WaterfallImage, BandNoiseShowsLowInTheColoursWithItsGrain) {
  // A weak tone in noise: the floor is what the picture shows most of.
  WaterfallImage image;
  feed(image, noisy_tone(8000, 850, 0.02, 0.1, 4.0), 8000);
  const int tone = WaterfallAnalysis::column_for_hz(850);
  std::vector<int> noise;
  int tone_index = 0;
  for (int age = 0; age < 40; ++age) {
    tone_index = std::max(tone_index, image.colour_index(age, tone));
    for (int x = 0; x < WaterfallImage::width; ++x)
      if (std::abs(x - tone) > 20) noise.push_back(image.colour_index(age, x));
  }
  std::sort(noise.begin(), noise.end());
  double mean = 0, square = 0;
  for (int i : noise) mean += i;
  mean /= static_cast<double>(noise.size());
  for (int i : noise) square += (i - mean) * (i - mean);
  const double deviation = std::sqrt(square / static_cast<double>(noise.size()));
  EXPECT_LT(noise[noise.size() / 4], 64) << "the floor lies low";
  EXPECT_LT(mean, 0.35 * 255);
  EXPECT_GT(deviation, 12.0) << "not all one colour";
  EXPECT_GT(std::set<int>(noise.begin(), noise.end()).size(), 60u) << "the noise has its grain";
  EXPECT_LT(noise[noise.size() * 999 / 1000], 255) << "noise alone does not reach white";
  EXPECT_GT(tone_index, noise[noise.size() * 99 / 100]) << "the tone stands out of the noise";
}

TEST(WaterfallImage, TheWheelsLevelAndContrastRecolourTheLinesShown) {
  WaterfallImage image;
  feed(image, noisy_tone(8000, 850, 0.02, 0.1, 4.0), 8000);
  const int tone = WaterfallAnalysis::column_for_hz(850);
  auto noise_sum = [&image, tone] {
    long sum = 0;
    for (int age = 0; age < WaterfallImage::line_rows; ++age)
      for (int x = 0; x < WaterfallImage::width; ++x)
        if (std::abs(x - tone) > 20) sum += image.colour_index(age, x);
    return sum;
  };
  const long as_fed = noise_sum();
  const std::vector<uint32_t> before = render(image);
  struct Turn {
    const char* what;
    std::function<void()> turn, back;
    int direction;   // of the noise's colours
  };
  const Turn turns[] = {
      {"level up", [&image] { image.change_level(2); }, [&image] { image.change_level(-2); }, +1},
      {"level down", [&image] { image.change_level(-2); }, [&image] { image.change_level(2); }, -1},
      // A narrower span over the same floor shows the noise higher in the colours.
      {"contrast up", [&image] { image.change_contrast(3); }, [&image] { image.change_contrast(-3); }, +1},
  };
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.what);
    const uint64_t version = image.version();
    t.turn();
    EXPECT_NE(image.version(), version) << "the window redraws";
    const long turned = noise_sum();
    EXPECT_GT((turned - as_fed) * t.direction, as_fed / 10) << as_fed << " -> " << turned;
    EXPECT_NE(render(image), before) << "every line shown is recoloured";
    t.back();
    EXPECT_EQ(render(image), before) << "and comes back";
  }
}

}  // namespace
}  // namespace machine
