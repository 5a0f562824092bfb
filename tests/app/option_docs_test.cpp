// The option texts' markup in Markdown and troff, and the rewriting of a
// document between its marker lines.
#include <gtest/gtest.h>

#include <string>

#include "app/option_docs.h"

namespace {

TEST(OptionDocs, MarkupInMarkdownAndTroff) {
  struct Case {
    const char* marked;
    const char* markdown;
    const char* troff;  // with its line's end
  };
  const Case cases[] = {
      {"with `--rx-shift 150` moved", "with `--rx-shift 150` moved", "with \\fB\\-\\-rx\\-shift 150\\fR moved\n"},
      {"a band-pass *HZ* wide", "a band-pass *HZ* wide", "a band\\-pass \\fIHZ\\fR wide\n"},
      {"(see [Key scripts])", "(see [Key scripts](#key-scripts))", "(see \\fBKEY SCRIPTS\\fR)\n"},
      {"(see [The demo signal and the tape|Reading the text])", "(see [The demo signal and the tape](#the-demo-signal-and-the-tape))",
       "(see \\fBREADING THE TEXT\\fR)\n"},
      {"[The window: waterfall and tuning]", "[The window: waterfall and tuning](#the-window-waterfall-and-tuning)",
       "\\fBTHE WINDOW: WATERFALL AND TUNING\\fR\n"},
      // A table cell ends at a bare '|', also in a code span.
      {"a|b or `x|y`", "a\\|b or `x\\|y`", "a|b or \\fBx|y\\fR\n"},
      // A star not before a capital, and a mark never closed, are text.
      {"2 * 3 and *lower*", "2 * 3 and *lower*", "2 * 3 and *lower*\n"},
      {"an unclosed `tick", "an unclosed `tick", "an unclosed `tick\n"},
      {"within ±3000 ppm, a\\b", "within ±3000 ppm, a\\b", "within \\(+-3000 ppm, a\\eb\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::markdown_from_markup(c.marked), c.markdown) << c.marked;
    EXPECT_EQ(app::troff_from_markup(c.marked), c.troff) << c.marked;
  }
}

TEST(OptionDocs, TroffLinesAreShortAndNeverBeginARequest) {
  const std::string words = "a file called demo is given as ./demo, and 'quoted' words; .";
  std::string text;
  for (int i = 0; i < 12; ++i) text += words + " ";
  const std::string troff = app::troff_from_markup(text);
  size_t lines = 0;
  for (size_t from = 0, nl = troff.find('\n'); nl != std::string::npos; from = nl + 1, nl = troff.find('\n', from)) {
    const std::string line = troff.substr(from, nl - from);
    ++lines;
    EXPECT_LE(line.size(), 78u) << line;
    EXPECT_FALSE(line.empty()) << "an empty line is a paragraph break";
    if (!line.empty()) {
      EXPECT_TRUE(line[0] != '.' && line[0] != '\'') << line;
    }
  }
  EXPECT_GT(lines, 5u);
  // The words are all there, in their order, the escapes aside.
  std::string joined;
  for (char c : troff) joined += c == '\n' ? ' ' : c;
  for (const char* escape : {"\\&"})
    for (size_t at = joined.find(escape); at != std::string::npos; at = joined.find(escape)) joined.erase(at, 2);
  EXPECT_EQ(joined, text);
}

TEST(OptionDocs, RewritesOnlyWhatLiesBetweenTheMarkerLines) {
  const app::GeneratedPart part{"doc", "<!-- begin -->", "<!-- end -->", [] { return std::string("new\n"); }};
  struct Case {
    const char* document;
    std::optional<std::string> rewritten;
  };
  const Case cases[] = {
      {"head\n<!-- begin -->\nold\nlines\n<!-- end -->\ntail\n", "head\n<!-- begin -->\nnew\n<!-- end -->\ntail\n"},
      {"<!-- begin -->\n<!-- end -->\n", "<!-- begin -->\nnew\n<!-- end -->\n"},
      // A marker quoted inside a line is not a marker line.
      {"say <!-- begin --> here\n<!-- begin -->\nold\n<!-- end -->\n", "say <!-- begin --> here\n<!-- begin -->\nnew\n<!-- end -->\n"},
      {"head\nold\n<!-- end -->\n", std::nullopt},
      {"<!-- begin -->\nold\n", std::nullopt},
      {"<!-- end -->\nold\n<!-- begin -->\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::with_part_rewritten(c.document, part), c.rewritten) << c.document;
    if (c.rewritten) {
      EXPECT_EQ(app::with_part_rewritten(*c.rewritten, part), c.rewritten) << "rewritten again";
    }
  }
}

}  // namespace
