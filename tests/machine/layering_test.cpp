// The rooms hold: each includes only what lies below it. The core knows no
// other room; signal processing is pure computation; devices, the board's
// services, the radio side and the images know neither the board, its
// run-time shims nor a front-end; the reader knows nothing but itself;
// front-ends do not include the board; and
// the program includes nothing of the machine but its run-time headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Scans source files for quoted includes that cross the permitted boundaries between folders. A
// table pairs each folder with a regex of forbidden include paths, and violations walks those
// folders and returns one line of text for each offending include. One test runs it over the real
// source tree and turns each line into a failure. The other writes a scratch tree of small files
// with known answers and runs the same function on it, so a scan that found nothing at all would
// not pass.
struct Rule {
  const char* folder;      // below src/
  const char* forbidden;   // regex on the quoted include path
  const char* why;
};

// The patterns take two forms. A negative lookahead, as for core, forbids every machine/ path
// except those it lists: machine/dsp/fft.h matches because dsp/ is not core/, while
// machine/core/clock.h does not. A plain list, as for devices, forbids just what it names, so a
// new folder under machine/ stays allowed there until it is added. In the program's rule the $
// makes dos.h and bgi.h exact names.
const Rule rules[] = {
    {"machine/core", R"(^machine/(?!core/))", "the core includes only the core"},
    {"machine/dsp", R"(^machine/(?!dsp/))", "signal processing includes only signal processing"},
    {"machine/devices", R"(^machine/(pc\.h|frontends/|runtime/|services/|radio/|imaging/))",
     "a device includes only the core, signal processing and other devices"},
    {"machine/services", R"(^machine/(pc\.h|frontends/|runtime/|radio/|imaging/))",
     "a service of the board includes only the core, signal processing, devices and services"},
    {"machine/radio", R"(^machine/(?!(core|dsp|radio)/))", "the radio side includes only the core, signal processing and itself"},
    {"machine/imaging", R"(^machine/(pc\.h|frontends/|runtime/|services/))",
     "an image includes neither the board, its run time nor a front-end"},
    {"machine/frontends", R"(^machine/(pc\.h|runtime/))", "a front-end includes neither the board nor its run-time shims"},
    {"machine/runtime", R"(^machine/frontends/)", "the run time includes no front-end"},
    {"machine/reader", R"(^machine/(?!reader/))", "the reader includes nothing of the machine but itself"},
    {"program", R"(^(app/|machine/(?!runtime/(dos|bgi)\.h$)))", "the program includes only itself and the run-time headers"},
};

// Every quoted include below src/FOLDER that breaks its rule, as "file: include (why)".
std::vector<std::string> violations(const fs::path& src) {
  std::vector<std::string> found;
  // Group 1 is the path between the quotes. Includes in angle brackets do not match, and spaces
  // around the # are accepted.
  const std::regex include_line(R"(^\s*#\s*include\s*\"([^\"]+)\")");
  for (const Rule& rule : rules) {
    const fs::path folder = src / rule.folder;
    // The recursive iterator throws on a folder that does not exist, so a rule without its folder
    // is passed over.
    if (!fs::exists(folder)) continue;
    // Compiled once for each rule, outside the loops over files and lines.
    const std::regex forbidden(rule.forbidden);
    // The walk goes into subfolders, so one rule for machine/devices also covers
    // machine/devices/x/g.cpp.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (!std::regex_search(line, m, include_line)) continue;
        // A copy, because the match only points into line, which the next getline overwrites.
        const std::string header = m[1];
        if (std::regex_search(header, forbidden))
          found.push_back(fs::relative(entry.path(), src).string() + ": " + header + " (" + rule.why + ")");
      }
    }
  }
  // Directory order is unspecified, so callers may rely on the number and text of the entries but
  // not on their positions.
  return found;
}

TEST(Layering, EveryLayerIncludesOnlyWhatItMay) {
  const std::vector<std::string> found = violations(fs::path(FELDHELL_SOURCE_DIR) / "src");
  // ADD_FAILURE does not stop the test, so one run lists every breach.
  for (const std::string& v : found) ADD_FAILURE() << v;
}

// The check itself catches each kind of breach, on a small tree of its own.
TEST(Layering, TheCheckCatchesEachKindOfBreach) {
  test_support::ScratchFolder tree("feldhell_layering");
  struct Case {
    const char* file;
    const char* include;
    bool allowed;
  };
  // Each file appears once and gets one quoted include, so each case marked false must give
  // exactly one entry. A new rule needs a breaking case here, and a permitted one to show that the
  // pattern is not too wide.
  const Case cases[] = {
      {"machine/core/a.cpp", "machine/devices/pic/pic.h", false},
      {"machine/core/b.h", "machine/runtime/dos.h", false},
      {"machine/core/c.h", "machine/dsp/fft.h", false},
      {"machine/core/d.h", "machine/core/clock.h", true},
      {"machine/dsp/e.cpp", "machine/core/clock.h", false},
      {"machine/dsp/f.cpp", "machine/dsp/kaiser_window.h", true},
      {"machine/devices/x/g.cpp", "machine/pc.h", false},
      {"machine/devices/x/h.cpp", "machine/frontends/png_snapshot.h", false},
      {"machine/devices/x/i.cpp", "machine/radio/rx_shift.h", false},
      {"machine/devices/x/j.cpp", "machine/services/console.h", false},
      {"machine/devices/x/k.cpp", "machine/devices/pic/pic.h", true},
      {"machine/devices/x/l.cpp", "machine/dsp/antialias_kernel.h", true},
      {"machine/services/m.cpp", "machine/pc.h", false},
      {"machine/services/n.cpp", "machine/runtime/dos.h", false},
      {"machine/services/o.cpp", "machine/devices/keyboard/keyboard.h", true},
      {"machine/radio/p.cpp", "machine/devices/soundblaster/sb16.h", false},
      {"machine/radio/q.cpp", "machine/frontends/sdl_window.h", false},
      {"machine/radio/r.cpp", "machine/dsp/fft.h", true},
      {"machine/imaging/s.cpp", "machine/frontends/png_image.h", false},
      {"machine/imaging/t.cpp", "machine/radio/waterfall_analysis.h", true},
      {"machine/frontends/u.cpp", "machine/pc.h", false},
      {"machine/frontends/v.cpp", "machine/runtime/bgi.h", false},
      {"machine/frontends/w.cpp", "machine/devices/display/display_adapter.h", true},
      {"machine/runtime/x.cpp", "machine/frontends/sdl_window.h", false},
      {"machine/runtime/y.cpp", "machine/pc.h", true},
      {"machine/reader/ra.cpp", "machine/imaging/tape_columns.h", false},
      {"machine/reader/rb.h", "machine/devices/display/display_adapter.h", false},
      {"machine/reader/rc.cpp", "machine/reader/column_tracker.h", true},
      {"program/receiver/z.cpp", "machine/devices/soundblaster/sb16.h", false},
      {"program/receiver/za.cpp", "machine/services/console.h", false},
      {"program/shell/zb.cpp", "app/session.h", false},
      {"program/receiver/zc.cpp", "machine/runtime/dos.h", true},
      {"program/shell/zd.cpp", "machine/runtime/bgi.h", true},
  };
  int expected_breaches = 0;
  for (const Case& c : cases) {
    const fs::path file = tree.path() / "src" / c.file;
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // violations reads it. The <vector> line shows that an include in angle brackets is not
    // reported.
    std::ofstream(file) << "#include <vector>\n#include \"" << c.include << "\"\n";
    if (!c.allowed) ++expected_breaches;
  }
  const std::vector<std::string> found = violations(tree.path() / "src");
  // The table has 33 cases, 21 of them breaches, so 21 entries are due. The count catches a file
  // reported twice, which the check by name below would miss; being non-fatal, it still lets that
  // loop name the case that went wrong.
  EXPECT_EQ(static_cast<int>(found.size()), expected_breaches);
  for (const Case& c : cases) {
    // An entry starts with the path relative to src, the same form as the case's file, so a match
    // at position 0 ties the entry to its case. The extension is part of the name, which keeps
    // z.cpp apart from za.cpp.
    const bool reported = std::any_of(found.begin(), found.end(), [&](const std::string& v) {
      return v.rfind(c.file, 0) == 0;
    });
    // Tests both directions: a breach that goes unreported fails, and so does a permitted include
    // that is reported.
    EXPECT_EQ(reported, !c.allowed) << c.file << " including " << c.include;
  }
}

}  // namespace
