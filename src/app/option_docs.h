#pragma once
// The option table (option_texts.h) written out three ways: --help (plain
// text, usage_text() in options.h), the README's table (Markdown) and the
// manual page's list of options (troff). Each document holds its list
// between two marker lines and is written by hand around them;
// `cmake --build build --target option_docs` rewrites what lies between.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/option_texts.h"

namespace app {

// An option's names and value as --help shows them: "--com1, --com2 DEVICE|dtr:DEVICE|rig".
std::string option_head(const OptionText& option);

// The meanings' markup (option_texts.h), in pieces.
struct MarkupPiece {
  enum class Kind { text, literal, value, section };
  Kind kind = Kind::text;
  std::string_view text;  // without its marks
};
std::vector<MarkupPiece> markup_pieces(std::string_view marked);

// A section's title in each document: [Title] is the same in both (the
// manual page's in capitals), [README title|Manual title] where they differ.
struct SectionTitles {
  std::string_view readme, manual;
};
SectionTitles section_titles(std::string_view reference);

// One marked text in each format: Markdown for a table cell, on one line, its
// '|' escaped; troff as lines of at most 78 characters (a longer word alone),
// its minus signs and backslashes escaped, no line beginning with a request's
// '.' or '\''.
std::string markdown_from_markup(std::string_view marked);
std::string troff_from_markup(std::string_view marked);

// The lines between the README's markers and between the manual page's.
std::string readme_options_table();
std::string manual_options_list();

// A document with a list written from the table, and where the list goes.
struct GeneratedPart {
  const char* path;          // from the source folder
  const char* begin_marker;  // each a whole line of the document
  const char* end_marker;
  std::string (*write)();    // what goes between them
};
std::span<const GeneratedPart> generated_parts();

// The document with what lies between the part's markers written anew;
// nullopt when it lacks the markers, or has them in the wrong order.
std::optional<std::string> with_part_rewritten(const std::string& document, const GeneratedPart& part);

}  // namespace app
