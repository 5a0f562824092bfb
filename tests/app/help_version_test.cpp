// --version and --help, and the documentation of the options: every option
// --help lists is one the command line takes, and the README's table and the
// manual page describe each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "binary_run.h"

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = FELDHELL_SOURCE_DIR;

bool option_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Every --NAME in text; with after_indent, only those that begin a line of the
// help text ("\n  --NAME") or follow a comma there (", --NAME").
std::set<std::string> options_named_in(const std::string& text, bool after_indent = false) {
  std::set<std::string> names;
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    if (at > 0 && option_char(text[at - 1])) continue;
    if (after_indent && text.compare(at >= 3 ? at - 3 : 0, 3, "\n  ") != 0 &&
        text.compare(at >= 2 ? at - 2 : 0, 2, ", ") != 0)
      continue;
    size_t end = at + 2;
    while (end < text.size() && option_char(text[end])) ++end;
    if (end > at + 2) names.insert(text.substr(at, end - at));
  }
  return names;
}

std::set<std::string> options_in_help(const std::string& help) { return options_named_in(help, true); }

// troff writes a minus as \-.
std::string without_troff_minus(std::string text) {
  for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
  return text;
}

TEST(HelpAndVersion, VersionIsTheProjectVersion) {
  const std::string cmake = binary_run::read_text(source_dir / "CMakeLists.txt");
  const std::string key = "project(feldhell VERSION ";
  const size_t at = cmake.find(key);
  ASSERT_NE(at, std::string::npos);
  const std::string version = cmake.substr(at + key.size(), cmake.find_first_not_of("0123456789.", at + key.size()) - at - key.size());
  ASSERT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
  binary_run::WorkDir work("feldhell_version");
  const binary_run::Outcome o = binary_run::run(work.path, "", {"--version"}, false);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "feldhell " + version + "\n");
  EXPECT_EQ(o.err, "");
}

TEST(HelpAndVersion, HelpListsOptionsTheCommandLineTakes) {
  binary_run::WorkDir work("feldhell_help");
  const binary_run::Outcome o = binary_run::run(work.path, "", {"--help"}, false);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, app::usage_text());
  const std::set<std::string> listed = options_in_help(o.out);
  for (const char* expected : {"--audio-in", "--com2", "--help", "--version", "--verbose", "--quiet"})
    EXPECT_TRUE(listed.count(expected)) << expected << " is not in --help";
  for (const std::string& name : listed) {
    // Given with a value where it takes one: a bad value is a bad value, never an unknown option.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"feldhell", name},
                                                 std::vector<std::string>{"feldhell", name, "x"}}) {
      std::vector<char*> argv;
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      std::string error;
      app::parse_options(static_cast<int>(argv.size()), argv.data(), error);
      EXPECT_EQ(error.find("unknown option '" + name + "'"), std::string::npos) << error;
    }
  }
}

TEST(HelpAndVersion, TheReadmeAndTheManualPageDescribeEveryOption) {
  const std::set<std::string> listed = options_in_help(app::usage_text());
  const std::string readme = binary_run::read_text(source_dir / "README.md");
  const std::string manual = binary_run::read_text(source_dir / "docs/feldhell.1");
  const std::set<std::string> in_readme = options_named_in(readme);
  const std::set<std::string> in_manual = options_named_in(without_troff_minus(manual));
  for (const std::string& name : listed) {
    EXPECT_TRUE(in_readme.count(name)) << name << " is not in README.md";
    EXPECT_TRUE(in_manual.count(name)) << name << " is not in docs/feldhell.1";
  }
  for (const std::string& name : in_manual)
    EXPECT_TRUE(listed.count(name)) << name << " is in the manual page, not in --help";
}

}  // namespace
