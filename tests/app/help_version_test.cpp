// --version and --help: what they print, and that the run ends there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/options.h"
#include "binary_run.h"

namespace {

namespace fs = std::filesystem;

// Runs the built executable with each flag and compares its exit status and both output streams in
// full. The expected version is read out of CMakeLists.txt in the source tree, the expected help
// comes from app::usage_text() linked into the test.
const fs::path source_dir = FELDHELL_SOURCE_DIR;

TEST(HelpAndVersion, VersionIsTheProjectVersion) {
  const std::string cmake = binary_run::read_text(source_dir / "CMakeLists.txt");
  const std::string key = "project(feldhell VERSION ";
  const size_t at = cmake.find(key);
  ASSERT_NE(at, std::string::npos);
  // The version ends at the first character that is neither digit nor dot: "VERSION 1.4.0
  // LANGUAGES" would give "1.4.0".
  const std::string version = cmake.substr(at + key.size(), cmake.find_first_not_of("0123456789.", at + key.size()) - at - key.size());
  ASSERT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
  binary_run::WorkDir work("feldhell_version");
  const binary_run::Outcome o = binary_run::run(work.path, "", {"--version"}, false);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "feldhell " + version + "\n");
  EXPECT_EQ(o.err, "");
}

// The options themselves, against the parser and the documents: option_texts_test.cpp.
TEST(HelpAndVersion, HelpPrintsTheOptionTableAndEnds) {
  binary_run::WorkDir work("feldhell_help");
  for (const char* flag : {"--help", "-h"}) {
    // The option after the flag must add nothing to the output: it has to equal the usage text
    // exactly.
    const binary_run::Outcome o = binary_run::run(work.path, "", {flag, "--stop-at", "1"}, false);
    EXPECT_EQ(o.status, 0) << flag;
    EXPECT_EQ(o.out, app::usage_text()) << flag;
    EXPECT_EQ(o.err, "") << flag;
  }
  EXPECT_EQ(std::string(app::usage_text()).rfind("usage: feldhell [options]\n", 0), 0u);
}

}  // namespace
