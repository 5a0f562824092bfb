#pragma once
// Every option of the command line described once: its names, the value it
// takes, its line in --help and what the README's table and the manual page
// say of it. --help is made from this table when it is asked for; the
// README's table and the manual page's list of options are written from it by
// `cmake --build build --target option_docs` (option_docs.h).
#include <span>
#include <string_view>
#include <vector>

namespace app {

// The meanings are written in a small markup that each document turns into
// its own: `literal` (typed as it stands), *NAME* (a value to put in) and
// [Section title] (a section of the README and of the manual page; [README
// title|Manual title] where the two differ).
struct OptionText {
  std::vector<std::string_view> names;  // "--com1", "--com2"; all take the same value
  // The value: alternatives between '|', optional parts in [], upper-case
  // words (FILE, HZ, FILE.wav) to be replaced; "" for an option that takes none.
  std::string_view argument;
  std::string_view help;         // --help's text, plain
  std::string_view meaning;      // the README's table and the manual page: lower case, no final stop
  std::string_view manual_more;  // sentences that only the manual page adds
};

// In the order --help, the README and the manual page list them.
std::span<const OptionText> option_texts();

}  // namespace app
