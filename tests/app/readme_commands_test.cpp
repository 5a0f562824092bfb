// The commands of the README's first section, as a new user meets them, run
// as written in a fresh folder on a host with no display and no sound card:
// the feldhell examples with the built executable in place of the script
// that sets up, builds and starts it, and the recording maker. The commands
// are taken from README.md itself, so that a change there is tried here.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "binary_run.h"
#include "hell_decode.h"
#include "hell_recording.h"
#include "hell_text.h"
#include "png_file.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = FELDHELL_SOURCE_DIR;

// The indented lines (code blocks) of the README's first "## " section.
std::vector<std::string> first_section_commands(const std::string& readme) {
  const size_t start = readme.find("\n## ");
  if (start == std::string::npos) return {};
  const size_t end = readme.find("\n## ", start + 1);
  const std::string section = readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::vector<std::string> commands;
  size_t from = 0;
  for (size_t nl = section.find('\n'); from < section.size(); from = nl + 1, nl = section.find('\n', from)) {
    if (nl == std::string::npos) nl = section.size();
    const std::string line = section.substr(from, nl - from);
    if (line.rfind("    ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos)
      commands.push_back(line.substr(line.find_first_not_of(' ')));
  }
  return commands;
}

// The words of a command as the shell splits them (blanks, and quotes of
// either kind), for finding the files it names.
std::vector<std::string> words(const std::string& command) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : command) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ') {
      if (in_word) out.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) out.push_back(word);
  return out;
}

// The value after an option, "" when it is not given.
std::string option_value(const std::vector<std::string>& args, const std::string& option) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) return args[i + 1];
  return "";
}

struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs a command line in dir through the shell, as a user would type it,
// with no display, no sound devices and a temporary folder of its own.
Ran run_in(const fs::path& dir, const fs::path& temporary, const std::string& command) {
  std::string line = "cd " + binary_run::shell_quote(dir.string());
  line += " && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=feldhell-test-none TMPDIR=";
  line += binary_run::shell_quote(temporary.string());
  line += " sh -c " + binary_run::shell_quote(command);
  line += " >.readme-out 2>.readme-err </dev/null";
  const int raw = std::system(line.c_str());
  Ran r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = binary_run::read_text(dir / ".readme-out");
  r.err = binary_run::read_text(dir / ".readme-err");
  fs::remove(dir / ".readme-out");
  fs::remove(dir / ".readme-err");
  return r;
}

bool is_png_of(const fs::path& path, int width, int height) {
  test_support::RgbPicture picture;
  if (!test_support::read_png_rgb(path.string(), picture)) return false;
  return (width == 0 || picture.width == width) && (height == 0 || picture.height == height);
}

// The screen of a run that received text is no blank screen.
size_t colours_in(const fs::path& path) {
  test_support::RgbPicture picture;
  if (!test_support::read_png_rgb(path.string(), picture)) return 0;
  std::set<uint32_t> seen;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) seen.insert(picture.at(x, y));
  return seen.size();
}

const std::string run_script = "bash scripts/run.sh";
const std::string recording_maker = "python3 scripts/tools/hell_text_wav.py";

// The feldhell examples: run with the executable, then their outputs checked.
void check_feldhell_example(const fs::path& dir, const fs::path& temporary, const std::string& command) {
  const std::string args_text = command.substr(run_script.size());
  const std::vector<std::string> args = words(args_text);
  // Its input, made here as the recording maker would make it.
  const std::string input = option_value(args, "--audio-in");
  if (!input.empty() && input != "demo" && input != "none" && input != "default" && !fs::exists(dir / input)) {
    test_support::HellRecording r;
    r.text = "CQ CQ DE Q9ZZX K";
    r.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::string error;
    ASSERT_TRUE(test_support::write_hell_recording(dir / input, r, error)) << error;
  }
  const std::set<std::string> before = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }();
  const Ran r = run_in(dir, temporary, binary_run::shell_quote(FELDHELL_BINARY) + args_text);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("waiting for a key"), std::string::npos) << r.err;
  // The outputs it names, and the tape a demo run names itself.
  std::vector<std::string> outputs;
  for (const char* option : {"--snapshot", "--tape", "--report", "--audio-out"})
    if (const std::string file = option_value(args, option); !file.empty() && file != "none") outputs.push_back(file);
  const std::smatch tape = [&] {
    std::smatch m;
    static const std::regex tape_line("tape written to (.*)\n");
    std::regex_search(r.out, m, tape_line);
    return m;
  }();
  if (!tape.empty()) outputs.push_back(tape[1].str());
  if (args.empty()) {
    EXPECT_FALSE(tape.empty()) << "a run with no options on this host decodes the demo: " << r.out;
  }
  std::set<std::string> made;
  for (const std::string& file : outputs) {
    const fs::path path = fs::path(file).is_absolute() ? fs::path(file) : dir / file;
    SCOPED_TRACE(file);
    ASSERT_TRUE(fs::exists(path));
    made.insert(fs::relative(path, dir).string());
    if (path.extension() == ".png") {
      EXPECT_TRUE(is_png_of(path, 0, 0));
    }
  }
  if (const std::string snapshot = option_value(args, "--snapshot"); !snapshot.empty()) {
    EXPECT_TRUE(is_png_of(dir / snapshot, 640, 480));
    EXPECT_GT(colours_in(dir / snapshot), 2u) << "the screen shows nothing received";
  }
  // Nothing else was left: no station file the user did not ask for, nothing
  // of the run's in the temporary folder.
  std::set<std::string> after;
  for (const auto& e : fs::directory_iterator(dir)) after.insert(e.path().filename().string());
  std::set<std::string> expected = before;
  expected.insert(made.begin(), made.end());
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(fs::is_empty(temporary));
}

// The recording maker: its WAV is read by libsndfile and its half-pixels are
// given back by the program's receiver.
void check_recording_maker(const fs::path& dir, const fs::path& temporary, const std::string& command) {
  // Optional arguments in brackets are left out, as their brackets say.
  const std::string as_written = std::regex_replace(command, std::regex(R"( +\[[A-Z_]+\])"), "");
  const std::string with_script =
      "python3 " + binary_run::shell_quote((source_dir / "scripts" / "tools" / "hell_text_wav.py").string()) +
      as_written.substr(recording_maker.size());
  const Ran r = run_in(dir, temporary, with_script);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> args = words(as_written.substr(recording_maker.size()));
  ASSERT_GE(args.size(), 2u);
  const fs::path wav = dir / args[0];
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_close(f);
  EXPECT_EQ(info.channels, 1);
  EXPECT_GT(info.frames, 0);
  const std::vector<int> sent = hell_text::font_half_pixels(args[1]);
  const std::vector<int16_t> levels = hell_decode::receive_levels(wav.string(), sent.size() + 600);
  const test_support::Agreement a = test_support::half_pixel_agreement(sent, levels);
  EXPECT_GE(a.fraction, 0.95) << "the recording does not hold " << args[1];
}

// The commands this test does not run, and why.
struct Aside {
  const char* command;
  const char* why;
};
const Aside asides[] = {
    {"bash scripts/test.sh", "the test command itself: it runs this test"},
    {"bash scripts/soak.sh", "hours of running"},
};

TEST(ReadmeCommands, TheFirstSectionsCommandsWorkAsWrittenInAFreshFolder) {
  const std::vector<std::string> commands = first_section_commands(binary_run::read_text(source_dir / "README.md"));
  ASSERT_FALSE(commands.empty()) << "no commands found in the README's first section";
  test_support::ScratchFolder folder("feldhell_readme");
  test_support::ScratchFolder temporary("feldhell_readme_tmp");
  size_t ran = 0;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    bool aside = false;
    for (const Aside& a : asides) aside |= command.rfind(a.command, 0) == 0;
    if (aside) continue;
    if (command == run_script || command.rfind(run_script + " ", 0) == 0) {
      check_feldhell_example(folder.path(), temporary.path(), command);
    } else if (command.rfind(recording_maker + " ", 0) == 0) {
      check_recording_maker(folder.path(), temporary.path(), command);
    } else {
      ADD_FAILURE() << "a command of the README that this test does not know how to run";
      continue;
    }
    ++ran;
  }
  // At least the start with no options, the decoding example and the recording maker.
  EXPECT_GE(ran, 3u);
}

}  // namespace
