// The option table against what it describes: every option the parser takes
// is in it and every value it shows is one the parser takes; --help, the
// README's table and the manual page's list name the same options with the
// same values, in the same order; the committed documents are what the tool
// writes from the table, and their references lead to sections that exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/option_docs.h"
#include "app/option_texts.h"
#include "app/options.h"
#include "binary_run.h"

namespace {

namespace fs = std::filesystem;

// Takes app::option_texts() as the reference and compares the parser, the help output and files of
// the source tree with it. The parser is called in-process through parse_error, its source and the
// documents are read as plain text and cut up by the small helpers, and the executable is started
// just for --help. Heads such as "--dir DIR" are the common form in which the help, the README and
// the manual page are compared, so each of them is first stripped of its own markup.
const fs::path source_dir = FELDHELL_SOURCE_DIR;

// Gives "" when the command line is accepted, else the parser's message. A refusal that left no
// message gets a text of its own, since an empty string would pass for acceptance. The argument
// list is taken by value because argv needs writable characters; it must not change once the
// pointers into it are collected.
std::string parse_error(std::vector<std::string> args) {
  args.insert(args.begin(), "feldhell");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string error;
  const bool parsed = app::parse_options(static_cast<int>(args.size()), argv.data(), error).has_value();
  return parsed ? "" : error.empty() ? "refused without a reason" : error;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; from = nl + 1, nl = text.find('\n', from))
    lines.push_back(text.substr(from, nl - from));
  // A last line without a newline still counts, while a closing newline adds no empty line: "a\nb"
  // and "a\nb\n" both give two lines.
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// The lines of a document between its part's markers.
std::vector<std::string> generated_lines(const std::string& document, const app::GeneratedPart& part) {
  const std::vector<std::string> all = lines_of(document);
  std::vector<std::string> inside;
  bool in = false;
  // The order of the three checks keeps both markers out of the result: the end marker stops the
  // loop before it can be added, and the begin marker switches adding on after its own turn.
  // Without a begin marker the result is empty, which then fails the comparison with the expected
  // heads.
  for (const std::string& line : all) {
    if (line == part.end_marker) break;
    if (in) inside.push_back(line);
    if (line == part.begin_marker) in = true;
  }
  return inside;
}

// Hands out a reference into the list, not a copy. A path that has no part throws, so the test
// stops there instead of comparing nothing.
const app::GeneratedPart& part_for(const std::string& path) {
  for (const app::GeneratedPart& part : app::generated_parts())
    if (part.path == path) return part;
  throw std::runtime_error("no generated part for " + path);
}

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as that would match at every position.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// What each document should show for an option, written here from the
// table's fields, apart from the code that lays the documents out.
std::vector<std::string> expected_heads() {
  // Names are joined by a comma and a space, then the argument follows after one space: names -a
  // and --all with argument N give "-a, --all N". Table order is kept, and the comparisons below
  // depend on it.
  std::vector<std::string> heads;
  for (const app::OptionText& option : app::option_texts()) {
    std::string head;
    for (std::string_view name : option.names) head += (head.empty() ? "" : ", ") + std::string(name);
    if (!option.argument.empty()) head += " " + std::string(option.argument);
    heads.push_back(head);
  }
  return heads;
}

TEST(OptionTexts, EveryOptionTheParserComparesIsInTheTable) {
  const std::string parser = binary_run::read_text(source_dir / "src/app/options.cpp");
  std::set<std::string> in_table;
  for (const app::OptionText& option : app::option_texts()) {
    // One set serves the whole table, so a name is refused as a duplicate even when two different
    // options carry it.
    for (std::string_view name : option.names) EXPECT_TRUE(in_table.insert(std::string(name)).second) << name << " twice";
    EXPECT_FALSE(option.help.empty() || option.meaning.empty()) << option.names.front() << " lacks its texts";
  }
  // The parser's names are found by the literal text of its comparisons, so an option has to be
  // compared in exactly this spelling to be seen here. The assertion on two known names below
  // catches a change of that spelling before the sets are compared.
  const std::string compared = "opt == \"";
  std::set<std::string> in_parser;
  for (size_t at = parser.find(compared); at != std::string::npos; at = parser.find(compared, at + 1)) {
    const size_t from = at + compared.size();
    in_parser.insert(parser.substr(from, parser.find('"', from) - from));
  }
  ASSERT_TRUE(in_parser.count("--audio-in") && in_parser.count("-h")) << "the parser's comparisons were not found";
  for (const std::string& name : in_parser) EXPECT_TRUE(in_table.count(name)) << name << " is not in the option table";
  for (const std::string& name : in_table) EXPECT_TRUE(in_parser.count(name)) << name << " is not compared by the parser";
}

// A value for each alternative of the table's syntax that has a part to put
// in; an alternative of literal words (after its optional parts) is given as
// it stands.
const std::map<std::pair<std::string, std::string>, std::string> sample_values = {
    {{"--audio-in", "device:NAME"}, "device:USB Audio"},
    {{"--audio-in", "FILE"}, "recording.wav"},
    {{"--audio-out", "device:NAME"}, "device:USB Audio"},
    {{"--audio-out", "FILE.wav"}, "sent.wav"},
    {{"--audio-out-rate", "HZ"}, "44100"},
    {{"--memory", "BYTES"}, "30000"},
    {{"--keys", "FILE"}, "send.keys"},
    {{"--stop-at", "SECONDS"}, "12.5"},
    {{"--dir", "DIR"}, "."},
    {{"--callsign", "CALL"}, "q9zzx/p"},
    {{"--com1", "DEVICE"}, "/dev/ttyUSB0"},
    {{"--com1", "dtr:DEVICE"}, "dtr:/dev/ttyUSB0"},
    {{"--rig", "rigctld[:HOST[:PORT]]"}, "rigctld:localhost:4533"},
    {{"--rig", "MODEL@DEVICE[:BAUD]"}, "3073@/dev/ttyUSB0:19200"},
    {{"--tx-filter", "HZ"}, "300"},
    {{"--clock-ppm", "PPM"}, "-500"},
    {{"--rx-shift", "HZ"}, "150"},
    {{"--scale", "N"}, "2"},
    {{"--report", "FILE"}, "report.json"},
    {{"--snapshot", "FILE.png"}, "picture.png"},
    {{"--tape", "FILE.png"}, "tape.png"},
    {{"--tape-width", "COLUMNS"}, "2000"},
    {{"--text", "FILE.txt"}, "heard.txt"},
    {{"--timing-log", "FILE"}, "timing.log"},
};

// Splits at each bar: "auto|PPM" gives "auto" and "PPM". The last piece ends at the end of the
// text, which moves the start one past it and so ends the loop. An empty argument would give one
// empty piece, but the caller deals with options without a value first.
std::vector<std::string> alternatives(std::string_view argument) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t bar = argument.find('|'); from <= argument.size(); from = bar + 1, bar = argument.find('|', from)) {
    if (bar == std::string_view::npos) bar = argument.size();
    out.emplace_back(argument.substr(from, bar - from));
  }
  return out;
}

// Counts the open brackets, so nested optional parts go as a whole: "rigctld[:HOST[:PORT]]"
// reaches depth 2 and leaves "rigctld".
std::string without_optional_parts(const std::string& alternative) {
  std::string out;
  int depth = 0;
  for (char c : alternative) {
    if (c == '[') ++depth;
    else if (c == ']') --depth;
    else if (depth == 0) out += c;
  }
  return out;
}

TEST(OptionTexts, TheParserTakesEveryOptionWithEveryValueTheTableShows) {
  for (const app::OptionText& option : app::option_texts()) {
    // Samples are filed under an option's first name, so its other names are tried with the same
    // values.
    const std::string first(option.names.front());
    for (std::string_view name_view : option.names) {
      const std::string name(name_view);
      if (option.argument.empty()) {
        EXPECT_EQ(parse_error({name}), "") << name << " is shown taking no value";
        continue;
      }
      EXPECT_EQ(parse_error({name}), "option " + name + " needs a value") << name << " is shown taking a value";
      for (const std::string& alternative : alternatives(option.argument)) {
        std::string value = without_optional_parts(alternative);
        // The lookup uses the alternative as the table writes it, brackets included. Without a
        // sample, a capital left in the stripped text marks a placeholder rather than a literal
        // word, and the failure asks for a sample to be added above.
        if (const auto sample = sample_values.find({first, alternative}); sample != sample_values.end())
          value = sample->second;
        else if (std::any_of(value.begin(), value.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
          ADD_FAILURE() << "give this test a value for " << first << " " << alternative;
        // --com1 rig and --tune rig need a radio.
        EXPECT_EQ(parse_error({"--rig", "rigctld", name, value}), "") << name << " " << value << " (" << alternative << ")";
      }
    }
  }
}

TEST(OptionTexts, HelpTheReadmeAndTheManualPageShowTheSameOptionsAndValues) {
  const std::vector<std::string> expected = expected_heads();
  ASSERT_FALSE(expected.empty());

  binary_run::WorkDir work("feldhell_option_help");
  const binary_run::Outcome help = binary_run::run(work.path, "", {"--help"}, false);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, app::usage_text());
  std::vector<std::string> in_help;
  for (const std::string& line : lines_of(help.out)) {
    EXPECT_LE(line.size(), 100u) << line;
    // An option's line starts with two spaces and a dash, and its head runs to the next double
    // space: "  --dir DIR  text" gives "--dir DIR". A head alone on its line is taken whole.
    if (line.rfind("  -", 0) == 0) in_help.push_back(line.substr(2, line.find("  ", 2) - 2));
  }
  EXPECT_EQ(in_help, expected) << "in --help";

  const app::GeneratedPart& readme = part_for("README.md");
  std::vector<std::string> in_readme;
  for (const std::string& line : generated_lines(binary_run::read_text(source_dir / readme.path), readme)) {
    if (line.rfind("| `", 0) != 0) continue;
    // The head stands in a code span in the first cell, after the three characters that open the
    // row. Bars inside it are escaped for the table and must be restored before comparing.
    std::string head = line.substr(3, line.find("` |") - 3);
    replace_all(head, "\\|", "|");
    in_readme.push_back(head);
  }
  EXPECT_EQ(in_readme, expected) << "in README.md's table";

  const app::GeneratedPart& manual = part_for("docs/feldhell.1");
  std::vector<std::string> in_manual;
  const std::vector<std::string> manual_lines = generated_lines(binary_run::read_text(source_dir / manual.path), manual);
  for (size_t i = 0; i + 1 < manual_lines.size(); ++i) {
    // In the manual's macros the line after .TP is the tag of an indented paragraph, here the
    // option's head. Font changes are dropped and escaped hyphens turned back into plain ones.
    if (manual_lines[i] != ".TP") continue;
    std::string head = manual_lines[i + 1];
    for (const char* font : {"\\fB", "\\fI", "\\fR"}) replace_all(head, font, "");
    replace_all(head, "\\-", "-");
    in_manual.push_back(head);
  }
  EXPECT_EQ(in_manual, expected) << "in docs/feldhell.1's options";
}

TEST(OptionTexts, TheCommittedDocumentsAreWhatTheToolWrites) {
  for (const app::GeneratedPart& part : app::generated_parts()) {
    const std::string committed = binary_run::read_text(source_dir / part.path);
    const std::optional<std::string> written = app::with_part_rewritten(committed, part);
    ASSERT_TRUE(written) << part.path << " lacks its marker lines";
    // Compared inside EXPECT_TRUE so that a failure prints the hint below and not two whole
    // documents. Text outside the markers is carried over by the rewriting, so just the generated
    // part can differ.
    EXPECT_TRUE(*written == committed)
        << part.path << " differs from the option table: run cmake --build build --target option_docs";
  }
}

TEST(OptionTexts, ReferencesLeadToSectionsOfTheDocuments) {
  std::set<std::string> readme_sections, manual_sections;
  for (const std::string& line : lines_of(binary_run::read_text(source_dir / "README.md")))
    if (line.rfind("## ", 0) == 0) readme_sections.insert(line.substr(3));
  for (std::string line : lines_of(binary_run::read_text(source_dir / "docs/feldhell.1"))) {
    if (line.rfind(".SH ", 0) != 0) continue;
    line = line.substr(4);
    replace_all(line, "\\-", "-");
    replace_all(line, "\"", "");
    manual_sections.insert(line);
  }
  // Guards the collecting above: if the headings were no longer recognised, this says so at once
  // instead of reporting each reference as broken.
  ASSERT_TRUE(readme_sections.count("Key scripts") && manual_sections.count("KEY SCRIPTS"));
  // Manual sections are compared in capitals, so titles are raised first. The cast to unsigned
  // char is needed because toupper is undefined for negative values.
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  for (const app::OptionText& option : app::option_texts()) {
    // The meaning goes into both documents, so a reference in it needs a section in each; the two
    // titles may differ. The manual_more text below is checked against the manual alone.
    for (const app::MarkupPiece& piece : app::markup_pieces(option.meaning)) {
      if (piece.kind != app::MarkupPiece::Kind::section) continue;
      const app::SectionTitles titles = app::section_titles(piece.text);
      EXPECT_TRUE(readme_sections.count(std::string(titles.readme)))
          << option.names.front() << ": no README section " << titles.readme;
      EXPECT_TRUE(manual_sections.count(upper(std::string(titles.manual))))
          << option.names.front() << ": no manual section " << titles.manual;
    }
    for (const app::MarkupPiece& piece : app::markup_pieces(option.manual_more)) {
      if (piece.kind != app::MarkupPiece::Kind::section) continue;
      const std::string_view title = app::section_titles(piece.text).manual;
      EXPECT_TRUE(manual_sections.count(upper(std::string(title)))) << option.names.front() << ": no manual section " << title;
    }
  }
}

// The fuzzer's dictionary of the command line's words knows every option.
TEST(OptionTexts, TheFuzzDictionaryHoldsEveryOption) {
  const std::vector<std::string> dictionary = lines_of(binary_run::read_text(source_dir / "fuzz/options.dict"));
  const std::set<std::string> words(dictionary.begin(), dictionary.end());
  for (const app::OptionText& option : app::option_texts())
    for (std::string_view name : option.names)
      EXPECT_TRUE(words.count("\"" + std::string(name) + "\"")) << name << " is not in fuzz/options.dict";
}

}  // namespace
