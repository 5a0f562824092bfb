/*
 * Turns the option table from option_texts() into three forms: the --help text, the README's
 * Markdown table and the manual page's troff list. Help text is laid out as it stands. The other
 * two pass each option's meaning through markup_pieces, which splits it into plain, literal, value
 * and section pieces that each writer escapes and decorates in its own way. generated_parts pairs
 * a document's marker lines with the writer for the text between them, and with_part_rewritten
 * puts that text into a document handed to it as a string; reading and saving the document is left
 * to the caller.
 */
#include "app/option_docs.h"

#include <algorithm>

#include "app/options.h"

namespace app {

namespace {

// These compare ASCII ranges directly, so the locale has no say and the bytes of a UTF-8 character
// belong to no class.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The words of text laid out in lines of at most width characters, the first
// after first_prefix, the others after prefix; a word longer than a line has
// one of its own.
std::string wrapped(std::string_view text, size_t width, const std::string& first_prefix, const std::string& prefix) {
  // The prefixes count towards width: behind a 41-column prefix, a width of 100 leaves 59
  // characters of text. Empty text still gives the first prefix and a newline.
  std::string out, line = first_prefix;
  bool line_has_word = false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // Only a line that already holds a word is broken, so an overlong word cannot leave an empty
    // line before it.
    if (line_has_word && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = prefix;
      line_has_word = false;
    }
    if (line_has_word) line += ' ';
    line += word;
    line_has_word = true;
  }
  return out + line + "\n";
}

// --help's layout: the heads from column 3, their texts from column 42, in
// lines of at most 100 characters.
constexpr size_t help_text_column = 41;
constexpr size_t help_width = 100;

std::string help_lines() {
  std::string out = "usage: feldhell [options]\n";
  const std::string indent(help_text_column, ' ');
  for (const OptionText& option : option_texts()) {
    std::string head = "  " + option_head(option);
    // The head includes its two leading blanks. At 39 characters it still shares a line with its
    // text (39 + 2 = 41); at 40 it gets a line of its own and the text starts below, behind the
    // indent.
    if (head.size() + 2 > help_text_column) {  // two blanks at least between a head and its text
      out += head + "\n";
      head = indent;
    }
    head.resize(help_text_column, ' ');
    out += wrapped(option.help, help_width, head, indent);
  }
  return out;
}

// GitHub's anchor of a heading: lower case, blanks to '-', other punctuation dropped.
std::string markdown_anchor(std::string_view title) {
  // Each blank gives its own '-', so "Keys & files" becomes "keys--files": the '&' goes, both
  // blanks stay.
  std::string anchor;
  for (char c : title) {
    if (is_upper(c)) anchor += static_cast<char>(c - 'A' + 'a');
    else if (is_lower(c) || is_digit(c) || c == '-') anchor += c;
    else if (c == ' ') anchor += '-';
  }
  return anchor;
}

std::string markdown_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A bare '|' would end the table cell.
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// troff takes '-' for a hyphen and '\' for an escape: a minus is "\-", a backslash "\e".
std::string troff_escaped(std::string_view text) {
  std::string out;
  // "±" is two bytes in UTF-8, hence the two-byte comparison and the extra step over the second
  // byte.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') out += "\\-";
    else if (text[i] == '\\') out += "\\e";
    else if (text.substr(i, 2) == "±") out += "\\(+-", ++i;
    else out += text[i];
  }
  return out;
}

// The closing \fR selects roman, not the font before, so these font changes cannot be nested. The
// text must come already escaped, or its backslashes would act as troff escapes.
std::string troff_font(char font, std::string_view escaped) { return std::string("\\f") + font + std::string(escaped) + "\\fR"; }

// A value's syntax in troff: its upper-case words (FILE, FILE.wav) in italics.
std::string troff_argument(std::string_view argument) {
  std::string out;
  size_t at = 0;
  while (at < argument.size()) {
    const bool word_start = at == 0 || !(is_upper(argument[at - 1]) || is_lower(argument[at - 1]) || is_digit(argument[at - 1]));
    if (is_upper(argument[at]) && word_start) {
      size_t end = at;
      while (end < argument.size() && (is_upper(argument[end]) || is_digit(argument[end]))) ++end;
      // A dot joins the word only when a lower-case letter follows: "FILE.wav" is italic as a
      // whole, while in "FILE." the dot stays outside.
      if (end + 1 < argument.size() && argument[end] == '.' && is_lower(argument[end + 1]))
        for (++end; end < argument.size() && (is_lower(argument[end]) || is_digit(argument[end]));) ++end;
      out += troff_font('I', troff_escaped(argument.substr(at, end - at)));
      at = end;
    } else {
      out += troff_escaped(argument.substr(at, 1));
      ++at;
    }
  }
  return out;
}

// The manual page's sentences: a capital to begin, a full stop to end.
std::string sentence(std::string text) {
  // This runs on text still carrying its marks, so a text that opens with a mark keeps its first
  // letter as written.
  if (!text.empty() && is_lower(text[0])) text[0] = static_cast<char>(text[0] - 'a' + 'A');
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

}  // namespace

std::string option_head(const OptionText& option) {
  std::string head;
  for (std::string_view name : option.names) head += (head.empty() ? "" : ", ") + std::string(name);
  if (!option.argument.empty()) head += " " + std::string(option.argument);
  return head;
}

std::vector<MarkupPiece> markup_pieces(std::string_view marked) {
  using Kind = MarkupPiece::Kind;
  // The pieces are views into marked, which must outlive them. "use `-x` now" gives text "use ",
  // literal "-x" and text " now".
  std::vector<MarkupPiece> pieces;
  size_t text_from = 0, at = 0;
  auto take = [&](Kind kind, size_t open, size_t close) {
    if (open > text_from) pieces.push_back({Kind::text, marked.substr(text_from, open - text_from)});
    pieces.push_back({kind, marked.substr(open + 1, close - open - 1)});
    at = text_from = close + 1;
  };
  while (at < marked.size()) {
    const char c = marked[at];
    // A '*' opens a value only before a capital, so a lone asterisk stays text. A mark that is
    // never closed is plain text too, and marks inside a piece are not looked at.
    const size_t close = c == '`' ? marked.find('`', at + 1)
                         : c == '*' && at + 1 < marked.size() && is_upper(marked[at + 1]) ? marked.find('*', at + 1)
                         : c == '[' ? marked.find(']', at + 1)
                                    : std::string_view::npos;
    if (close == std::string_view::npos) {
      ++at;
      continue;
    }
    take(c == '`' ? Kind::literal : c == '*' ? Kind::value : Kind::section, at, close);
  }
  if (text_from < marked.size()) pieces.push_back({Kind::text, marked.substr(text_from)});
  return pieces;
}

SectionTitles section_titles(std::string_view reference) {
  const size_t bar = reference.find('|');
  // Without a bar, one title serves both documents.
  if (bar == std::string_view::npos) return {reference, reference};
  return {reference.substr(0, bar), reference.substr(bar + 1)};
}

std::string markdown_from_markup(std::string_view marked) {
  std::string out;
  for (const MarkupPiece& piece : markup_pieces(marked)) {
    const std::string text = markdown_escaped(piece.text);
    switch (piece.kind) {
      case MarkupPiece::Kind::text: out += text; break;
      case MarkupPiece::Kind::literal: out += "`" + text + "`"; break;
      case MarkupPiece::Kind::value: out += "*" + text + "*"; break;
      case MarkupPiece::Kind::section: {
        // The title comes from the unescaped piece, because escaping would put a backslash before
        // the bar that separates the two titles.
        const std::string_view title = section_titles(piece.text).readme;
        out += "[" + std::string(title) + "](#" + markdown_anchor(title) + ")";
        break;
      }
    }
  }
  return out;
}

std::string troff_from_markup(std::string_view marked) {
  std::string line;
  for (const MarkupPiece& piece : markup_pieces(marked)) {
    switch (piece.kind) {
      case MarkupPiece::Kind::text: line += troff_escaped(piece.text); break;
      case MarkupPiece::Kind::literal: line += troff_font('B', troff_escaped(piece.text)); break;
      case MarkupPiece::Kind::value: line += troff_font('I', troff_escaped(piece.text)); break;
      case MarkupPiece::Kind::section: {
        // Capitals are made before escaping; afterwards the letters of escapes such as "\e" would
        // be changed as well.
        std::string title(section_titles(piece.text).manual);
        for (char& c : title)
          if (is_lower(c)) c = static_cast<char>(c - 'a' + 'A');
        line += troff_font('B', troff_escaped(title));
        break;
      }
    }
  }
  // A word that begins with a request's '.' or '\'' gets a "\&" (nothing)
  // before it, so that it may begin a line.
  for (size_t at = 0; at < line.size(); ++at)
    if ((at == 0 || line[at - 1] == ' ') && (line[at] == '.' || line[at] == '\'')) line.insert(at, "\\&");
  // Wrapping comes last, when any word may land at the start of a line; that is why the loop above
  // guards every word and not just the first. The width counts the escapes, not the printed
  // characters.
  return wrapped(line, 78, "", "");
}

const char* usage_text() {
  // Built on the first call and kept, so the returned pointer stays valid.
  static const std::string text = help_lines();
  return text.c_str();
}

std::string readme_options_table() {
  std::string out = "\n| option | meaning |\n|---|---|\n";
  // The bar is escaped inside the backticks too, since GitHub splits a row into cells before it
  // reads code spans.
  for (const OptionText& option : option_texts())
    out += "| `" + markdown_escaped(option_head(option)) + "` | " + markdown_from_markup(option.meaning) + " |\n";
  return out + "\n";
}

std::string manual_options_list() {
  std::string out;
  for (const OptionText& option : option_texts()) {
    std::string head;
    for (std::string_view name : option.names) head += (head.empty() ? "" : ", ") + troff_font('B', troff_escaped(name));
    if (!option.argument.empty()) head += " " + troff_argument(option.argument);
    // Only the meaning is made a sentence; manual_more is added as written and must bring its own
    // capital and full stop. Both then go through the markup together.
    std::string text = sentence(std::string(option.meaning));
    if (!option.manual_more.empty()) text += " " + std::string(option.manual_more);
    out += ".TP\n" + head + "\n" + troff_from_markup(text);
  }
  return out;
}

std::span<const GeneratedPart> generated_parts() {
  // The markers must match the lines in the documents character for character. A marker changed
  // here has to be changed in its document too, or the part is no longer found.
  static const GeneratedPart parts[] = {
      {"README.md",
       "<!-- The options below are written from src/app/option_texts.cpp by "
       "\"cmake --build build --target option_docs\": change them there. -->",
       "<!-- The end of the options written from src/app/option_texts.cpp. -->", readme_options_table},
      {"docs/feldhell.1",
       ".\\\" The options below are written from src/app/option_texts.cpp by "
       "\"cmake --build build --target option_docs\": change them there.",
       ".\\\" The end of the options written from src/app/option_texts.cpp.", manual_options_list},
  };
  return parts;
}

std::optional<std::string> with_part_rewritten(const std::string& document, const GeneratedPart& part) {
  auto line_at = [&](const std::string& line, size_t from) {
    // A marker counts only as a whole line closed by a newline; a mention within a line is passed
    // over and the search goes on.
    for (size_t at = document.find(line, from); at != std::string::npos; at = document.find(line, at + 1)) {
      const bool starts_line = at == 0 || document[at - 1] == '\n';
      const size_t end = at + line.size();
      if (starts_line && end < document.size() && document[end] == '\n') return at;
    }
    return std::string::npos;
  };
  const std::string begin = part.begin_marker, end = part.end_marker;
  const size_t begin_at = line_at(begin, 0);
  if (begin_at == std::string::npos) return std::nullopt;
  const size_t body_at = begin_at + begin.size() + 1;
  // Searching from the body's start ignores an end marker that stands before the begin marker, and
  // accepts one directly after it, an empty part.
  const size_t end_at = line_at(end, body_at);
  if (end_at == std::string::npos) return std::nullopt;
  // Both markers are kept, so the part can be rewritten again. What write() returns must be empty
  // or end in a newline, or the end marker would no longer begin a line and the next run would
  // find no part.
  return document.substr(0, body_at) + part.write() + document.substr(end_at);
}

}  // namespace app
