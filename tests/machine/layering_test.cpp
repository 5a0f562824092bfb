// The layers hold: the core includes nothing above it, devices include
// neither the board nor a front-end nor the run time, front-ends do not
// include the board, the run time includes no front-end, signal processing
// includes nothing of the machine but itself and the core, the radio side
// neither the board, a front-end nor the run time, and the program includes
// nothing of the machine but its run-time headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct Rule {
  const char* folder;      // below src/
  const char* forbidden;   // regex on the quoted include path
  const char* why;
};

const Rule rules[] = {
    {"machine/core", R"(^machine/(?!core/))", "the core includes only the core"},
    {"machine/devices", R"(^machine/(pc\.h|frontends/|runtime/))", "a device includes neither the board, a front-end nor the run time"},
    {"machine/frontends", R"(^machine/pc\.h$)", "a front-end does not include the board"},
    {"machine/runtime", R"(^machine/frontends/)", "the run time includes no front-end"},
    {"machine/dsp", R"(^machine/(?!(dsp|core)/))", "signal processing includes only itself and the core"},
    {"machine/radio", R"(^machine/(pc\.h|frontends/|runtime/))", "the radio side includes neither the board, a front-end nor the run time"},
    {"common", R"(^machine/(?!runtime/(dos|bgi)\.h$))", "the program includes only the run-time headers"},
    {"shell", R"(^machine/(?!runtime/(dos|bgi)\.h$))", "the program includes only the run-time headers"},
    {"receiver", R"(^machine/(?!runtime/(dos|bgi)\.h$))", "the program includes only the run-time headers"},
    {"transmitter", R"(^machine/(?!runtime/(dos|bgi)\.h$))", "the program includes only the run-time headers"},
    {"soundcard", R"(^machine/(?!runtime/(dos|bgi)\.h$))", "the program includes only the run-time headers"},
    {"timing", R"(^machine/(?!runtime/(dos|bgi)\.h$))", "the program includes only the run-time headers"},
    {"common", R"(^app/)", "the program does not include the executable"},
    {"shell", R"(^app/)", "the program does not include the executable"},
};

// Every quoted include below src/FOLDER that breaks its rule, as "file: include (why)".
std::vector<std::string> violations(const fs::path& src) {
  std::vector<std::string> found;
  const std::regex include_line(R"(^\s*#\s*include\s*\"([^\"]+)\")");
  for (const Rule& rule : rules) {
    const fs::path folder = src / rule.folder;
    if (!fs::exists(folder)) continue;
    const std::regex forbidden(rule.forbidden);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (!std::regex_search(line, m, include_line)) continue;
        const std::string header = m[1];
        if (std::regex_search(header, forbidden))
          found.push_back(fs::relative(entry.path(), src).string() + ": " + header + " (" + rule.why + ")");
      }
    }
  }
  return found;
}

TEST(Layering, EveryLayerIncludesOnlyWhatItMay) {
  const std::vector<std::string> found = violations(fs::path(FELDHELL_SOURCE_DIR) / "src");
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
  const Case cases[] = {
      {"machine/core/a.cpp", "machine/devices/pic/pic.h", false},
      {"machine/core/b.h", "machine/runtime/dos.h", false},
      {"machine/core/c.h", "machine/frontends/sdl_window.h", false},
      {"machine/core/d.h", "machine/core/clock.h", true},
      {"machine/devices/x/e.cpp", "machine/pc.h", false},
      {"machine/devices/x/f.cpp", "machine/frontends/png_snapshot.h", false},
      {"machine/devices/x/g.cpp", "machine/devices/pic/pic.h", true},
      {"machine/frontends/h.cpp", "machine/pc.h", false},
      {"machine/frontends/i.cpp", "machine/devices/display/display_adapter.h", true},
      {"receiver/j.cpp", "machine/devices/soundblaster/sb16.h", false},
      {"receiver/k.cpp", "machine/runtime/console.h", false},
      {"receiver/l.cpp", "machine/runtime/dos.h", true},
      {"shell/m.cpp", "machine/runtime/bgi.h", true},
      {"machine/dsp/n.cpp", "machine/devices/opl/opl2.h", false},
      {"machine/dsp/o.h", "machine/radio/dial.h", false},
      {"machine/dsp/p.cpp", "machine/core/kaiser_window.h", true},
      {"machine/dsp/q.cpp", "machine/dsp/fir_filter.h", true},
      {"machine/radio/r.cpp", "machine/pc.h", false},
      {"machine/radio/s.cpp", "machine/frontends/tty_serial_line.h", false},
      {"machine/radio/t.h", "machine/runtime/dos.h", false},
      {"machine/radio/u.cpp", "machine/dsp/fir_filter.h", true},
      {"machine/radio/v.cpp", "machine/core/serial_line.h", true},
  };
  int expected_breaches = 0;
  for (const Case& c : cases) {
    const fs::path file = tree.path() / "src" / c.file;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#include <vector>\n#include \"" << c.include << "\"\n";
    if (!c.allowed) ++expected_breaches;
  }
  const std::vector<std::string> found = violations(tree.path() / "src");
  EXPECT_EQ(static_cast<int>(found.size()), expected_breaches);
  for (const Case& c : cases) {
    const bool reported = std::any_of(found.begin(), found.end(), [&](const std::string& v) {
      return v.rfind(c.file, 0) == 0;
    });
    EXPECT_EQ(reported, !c.allowed) << c.file << " including " << c.include;
  }
}

}  // namespace
