// The corpus's floor for a font: the share of a text that glyphs of one
// shape leave a reader no way to tell, on our font made to share shapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_fonts.h"
#include "reading_corpus.h"

namespace {

struct FloorCase {
  const char* what;
  std::vector<std::string> texts;
  double floor;
};

TEST(IdenticalShapeFloor, CountsAllButTheCommonestCharacterOfEachShapeAndWhatTheFontLacks) {
  bitmap_fonts::HellFont font = bitmap_fonts::our_font();
  font.glyphs['0' - 32] = font.glyph('O');
  font.glyphs['0' - 32].push_back(0);   // a blank column more: the reader cuts it off, the shape is the same
  font.glyphs['Q' - 32].clear();        // sent as a space
  const FloorCase cases[] = {
      {"distinct glyphs", {"CQ DE K"}, 1.0 / 7},   // only the missing Q
      {"one shape for O and 0", {"O0 O"}, 1.0 / 4},
      {"over several texts, the commonest of the shape overall", {"00", "O 0"}, 1.0 / 5},
      {"upper and lower case alike", {"o0o"}, 1.0 / 3},
      {"nothing sent", {""}, 0.0},
      {"no shape shared", {"HELLO 73"}, 0.0},
  };
  for (const FloorCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(reading_corpus::identical_shape_floor(font, c.texts), c.floor);
  }
}

}  // namespace
