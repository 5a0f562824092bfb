// --version and --help, and the documentation of the options: every option
// --help lists is one the command line takes, and the README's table and the
// manual page describe each of them.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "binary_run.h"

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = FELDHELL_SOURCE_DIR;

std::set<std::string> options_named_in(const std::string& text, const std::regex& pattern) {
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  return names;
}

// --NAME as the help text writes them at the start of its lines (and after a comma).
std::set<std::string> options_in_help(const std::string& help) {
  return options_named_in(help, std::regex(R"((?:\n  |, )(--[a-z0-9-]+))"));
}

TEST(HelpAndVersion, VersionIsTheProjectVersion) {
  const std::string cmake = binary_run::read_text(source_dir / "CMakeLists.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(feldhell VERSION ([0-9]+\.[0-9]+\.[0-9]+))")));
  binary_run::WorkDir work("feldhell_version");
  const binary_run::Outcome o = binary_run::run(work.path, "", {"--version"}, false);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "feldhell " + m[1].str() + "\n");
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
  // The manual page writes \-\-name, as troff wants.
  const std::set<std::string> in_readme = options_named_in(readme, std::regex(R"((--[a-z0-9-]+))"));
  std::string manual_plain = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
  const std::set<std::string> in_manual = options_named_in(manual_plain, std::regex(R"((--[a-z0-9-]+))"));
  for (const std::string& name : listed) {
    EXPECT_TRUE(in_readme.count(name)) << name << " is not in README.md";
    EXPECT_TRUE(in_manual.count(name)) << name << " is not in docs/feldhell.1";
  }
  for (const std::string& name : in_manual)
    EXPECT_TRUE(listed.count(name)) << name << " is in the manual page, not in --help";
}

}  // namespace
