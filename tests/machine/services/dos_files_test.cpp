// The program's files: text streams with DOS line ends, case-insensitive
// names inside one directory, find-first/find-next over 8.3 names, and
// writes that replace a file only when they are whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/pc.h"
#include "machine/runtime/dos.h"
#include "machine/services/dos_files.h"
#include "scratch_dir.h"

namespace {

using namespace std::string_literals;

using test_support::ScratchDir;

namespace fs = std::filesystem;
using machine::DosFiles;

// Both helpers open in binary mode and take a whole path, so the bytes on the host are seen as
// they are, with CR, LF and Ctrl-Z untouched.
void binary_write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}
// The stream buffer iterator skips no white space. A file that cannot be opened reads as an empty
// string.
std::string binary_read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh directory and a machine whose files live in it. The dos:: calls name no
// machine: they act on the one whose Scope is in force, so a test that needs another directory
// builds a second Pc and Scope inside its body.
class DosFilesTest : public ::testing::Test {
 protected:
  DosFilesTest() : m_(dir_.config()), scope_(m_) {}

  // Everything fgetc gives until EOF.
  std::string read_all(const char* name) {
    dos::FILE* f = dos::fopen(name, "rt");
    EXPECT_NE(f, nullptr) << name;
    if (!f) return "<none>";
    std::string out;
    // c stays an int until after the comparison, so that EOF cannot be mistaken for a character.
    for (int c = dos::fgetc(f); c != EOF; c = dos::fgetc(f)) out.push_back(static_cast<char>(c));
    EXPECT_NE(dos::feof(f), 0);
    // The end must hold once it is met. This matters most after Ctrl-Z, where more bytes still
    // follow in the file.
    EXPECT_EQ(dos::fgetc(f), EOF) << "a read after the end gave a character";
    EXPECT_EQ(dos::fclose(f), 0);
    return out;
  }

  // Names as the host has them, folders and dot files included, so a leftover temporary file shows
  // here even when the DOS search hides it. Sorted because a directory iterator promises no order.
  std::vector<std::string> host_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs a whole search: 0 means a name was found, anything else ends it. The same block goes into
  // every findnext, which is given nothing else to tell it which search to continue. The order is
  // kept as found, so tests can check it.
  std::vector<std::string> found(const char* pattern) {
    std::vector<std::string> names;
    dos::ffblk block{};
    for (int done = dos::findfirst(pattern, &block, 0); done == 0; done = dos::findnext(&block))
      names.push_back(block.name);
    return names;
  }

  // The order of these three members matters: the machine is configured from the directory and the
  // scope needs the machine. They are destroyed in reverse, so the directory outlives the machine
  // that uses it.
  ScratchDir dir_{"feldhell_dosfiles"};
  machine::Pc m_;
  machine::Pc::Scope scope_;
};

TEST_F(DosFilesTest, WritingPutsCrLfAtEveryLineEnd) {
  dos::FILE* f = dos::fopen("CALLSIGN.TXT", "wt");
  ASSERT_NE(f, nullptr);
  // The count is of characters before translation: "Q9AB/P" and the line end make 7, though 8
  // bytes reach the file.
  EXPECT_EQ(dos::fprintf(f, "%s\n", "Q9AB/P"), 7);
  EXPECT_EQ(dos::fprintf(f, "%s\n", "NONE"), 5);
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(dir_.read("CALLSIGN.TXT"), "Q9AB/P\r\nNONE\r\n");
  // Nothing but the file itself is left in the directory.
  EXPECT_EQ(host_names(), std::vector<std::string>{"CALLSIGN.TXT"});
}

TEST_F(DosFilesTest, ReadingTranslatesLineEndsAndStopsAtCtrlZ) {
  struct Case {
    const char* bytes;
    const char* read;
  };
  // A CR can be judged only by the character after it: in "B\r\r\nC" the first CR stays and the
  // second goes with its LF. The literals are split after \x1A because a hex escape would also
  // take in the C and D that follow.
  const Case cases[] = {
      {"AB\r\nCD\r\n", "AB\nCD\n"},    // DOS line ends
      {"AB\nCD\n", "AB\nCD\n"},        // host line ends
      {"A\rB\r\r\nC", "A\rB\r\nC"},    // a CR not before LF stays
      {"AB\x1A" "CD\r\n", "AB"},       // Ctrl-Z ends the file
      {"AB\r\x1A" "CD", "AB\r"},       // also right after a CR
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    dir_.write("T.TXT", c.bytes);
    EXPECT_EQ(read_all("T.TXT"), c.read);
  }
}

TEST_F(DosFilesTest, EndOfFileIsSetOnlyByAReadThatMeetsIt) {
  dir_.write("T.TXT", "A");
  dos::FILE* f = dos::fopen("T.TXT", "rt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::feof(f), 0);
  EXPECT_EQ(dos::fgetc(f), 'A');
  // Having read the last character is not yet the end. A loop that asks feof before each read
  // therefore gets one EOF from fgetc that it must handle.
  EXPECT_EQ(dos::feof(f), 0);
  EXPECT_EQ(dos::fgetc(f), EOF);
  EXPECT_NE(dos::feof(f), 0);
  EXPECT_EQ(dos::fclose(f), 0);
}

// A capacity includes the closing NUL: 10 keeps "ABCDEFGHI" of a 20-letter word and 5 keeps "COMP"
// of "COMPUTER". The letters cut off are read and dropped, so the next call gives "COM2" and not
// "JKLM".
TEST_F(DosFilesTest, WordReadsCutToFitAndSkipTheRestOfTheWord) {
  struct Case {
    // A std::string, because some cases hold NUL bytes. Their literals carry the s suffix, which
    // keeps the length; a plain C string would end at the first NUL.
    std::string bytes;
    int first_capacity, second_capacity;
    int first_result, second_result;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"G4TST\r\nCOM2\r\n", 10, 5, 1, 1, "G4TST", "COM2"},
      {"G4TST COM1", 10, 5, 1, 1, "G4TST", "COM1"},                       // both on one line
      {"\r\n\t  G4TST\n\n\n  NONE  \n\n", 10, 5, 1, 1, "G4TST", "NONE"},  // blanks and empty lines around
      {"ABCDEFGHIJKLMNOPQRST\r\nCOM2\r\n", 10, 5, 1, 1, "ABCDEFGHI", "COM2"},
      {"G4TST\r\nCOMPUTER\r\n", 10, 5, 1, 1, "G4TST", "COMP"},
      {"G4TST\r\n", 10, 5, 1, EOF, "G4TST", "old"},     // a missing word leaves the buffer alone
      {"", 10, 5, EOF, EOF, "old", "old"},
      {"  \r\n \x1A" "G4TST", 10, 5, EOF, EOF, "old", "old"},   // nothing before Ctrl-Z
      // NUL bytes are no part of a word: never an empty word, never one cut short.
      {"G4\0TST\r\nCO\0M1\0"s, 10, 5, 1, 1, "G4TST", "COM1"},
      {"\0\r\nCOM2\r\n"s, 10, 5, 1, EOF, "COM2", "old"},
      {"\0\0\0"s, 10, 5, EOF, EOF, "old", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    dir_.write("CALLSIGN.TXT", c.bytes);
    dos::FILE* f = dos::fopen("CALLSIGN.TXT", "rt");
    ASSERT_NE(f, nullptr);
    // "old" shows whether a failed read touched the buffer. The array sizes match the capacities
    // 10 and 5 in the table; a case with a larger capacity would let the read run past the array.
    char first[10] = "old", second[5] = "old";
    EXPECT_EQ(dos::fscan_word(f, first, c.first_capacity), c.first_result);
    EXPECT_EQ(dos::fscan_word(f, second, c.second_capacity), c.second_result);
    EXPECT_STREQ(first, c.first);
    EXPECT_STREQ(second, c.second);
    EXPECT_EQ(dos::fclose(f), 0);
  }
}

TEST_F(DosFilesTest, WordReadLeavesTheNextCharacterForFgetc) {
  dir_.write("T.TXT", "ONE \r\n TWO");
  dos::FILE* f = dos::fopen("T.TXT", "rt");
  ASSERT_NE(f, nullptr);
  char word[8] = {};
  EXPECT_EQ(dos::fscan_word(f, word, sizeof word), 1);
  EXPECT_STREQ(word, "ONE");
  // The read also takes the blanks and line ends behind the word, so the next character is the T
  // of "TWO", not the space after "ONE". That T was needed to find where the blanks stop, and must
  // not be lost.
  EXPECT_EQ(dos::fgetc(f), 'T');
  EXPECT_EQ(dos::fgetc(f), 'W');
  EXPECT_EQ(dos::fclose(f), 0);
}

TEST_F(DosFilesTest, NamesMatchInAnyCase) {
  // On a host that tells upper from lower case, opening the name exactly as the program gives it
  // would miss this file.
  dir_.write("callsign.txt", "G4TST\r\nNONE\r\n");
  EXPECT_EQ(dos::access("CALLSIGN.TXT", 0), 0);
  EXPECT_EQ(dos::access("Callsign.Txt", 0), 0);
  EXPECT_EQ(dos::access("OTHER.TXT", 0), -1);
  EXPECT_EQ(read_all("CALLSIGN.TXT"), "G4TST\nNONE\n");
  // Writing the name in another case replaces that file; no second file appears.
  dos::FILE* f = dos::fopen("CALLSIGN.TXT", "wt");
  ASSERT_NE(f, nullptr);
  dos::fprintf(f, "Q9AB\nCOM1\n");
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(host_names(), std::vector<std::string>{"callsign.txt"});
  EXPECT_EQ(dir_.read("callsign.txt"), "Q9AB\r\nCOM1\r\n");
}

TEST_F(DosFilesTest, ANewFileGetsTheNameAsGiven) {
  dos::FILE* f = dos::fopen("New.Txt", "wt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(host_names(), std::vector<std::string>{"New.Txt"});
  // Closing a stream that nothing was written to still makes the file.
  EXPECT_EQ(dir_.read("New.Txt"), "");
}

TEST_F(DosFilesTest, NamesThatReachOutsideTheDirectoryAreRefused) {
  // The machine is given the inner folder, so SECRET.TXT one level up really exists: a "../" name
  // passed on unchecked would open it.
  const fs::path inner = dir_.path / "inner";
  fs::create_directory(inner);
  dir_.write("SECRET.TXT", "outside\n");
  machine::PcConfig config;
  config.dos_directory = inner.string();
  machine::Pc m(config);
  // From here to the end of the test the dos:: calls go to this machine and not to the fixture's.
  machine::Pc::Scope scope(m);
  // Both kinds of slash, a drive letter, the empty name and two dots anywhere are refused, so
  // "A..TXT" is turned down although it would stay inside the folder.
  for (const char* name : {"../SECRET.TXT", "..", "..\\SECRET.TXT", "sub/X.TXT", "sub\\X.TXT", "/etc/passwd",
                           "C:SECRET.TXT", "", "A..TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos::access(name, 0), -1);
    EXPECT_EQ(dos::fopen(name, "rt"), nullptr);
    EXPECT_EQ(dos::fopen(name, "wt"), nullptr);
  }
  EXPECT_EQ(dir_.read("SECRET.TXT"), "outside\n");
  // On a POSIX host a backslash is an ordinary character in a name, so "sub\X.TXT" would have made
  // a file here had it been let through.
  EXPECT_TRUE(fs::is_empty(inner));
  dos::ffblk block{};
  EXPECT_EQ(dos::findfirst("../*.TXT", &block, 0), -1);
}

TEST_F(DosFilesTest, OnlyTextModesOpen) {
  dir_.write("T.TXT", "x");
  // These must be refused before the file is touched: the usual meaning of "w+", for one, is to
  // empty it.
  for (const char* mode : {"a", "r+", "w+", "rb+", "x", ""}) EXPECT_EQ(dos::fopen("T.TXT", mode), nullptr) << mode;
  EXPECT_EQ(dir_.read("T.TXT"), "x");
}

TEST_F(DosFilesTest, AMissingFileDoesNotOpenForReading) {
  EXPECT_EQ(dos::fopen("NONE.TXT", "rt"), nullptr);
  fs::create_directory(dir_.path / "DIR.TXT");
  EXPECT_EQ(dos::access("DIR.TXT", 0), -1) << "a directory is not a file";
  EXPECT_EQ(dos::fopen("DIR.TXT", "rt"), nullptr);
}

TEST_F(DosFilesTest, AMissingDirectoryRefusesEveryOpen) {
  machine::PcConfig config;
  // This folder is not made, so a write has nowhere to go. The search answers -1, the same as when
  // nothing matches.
  config.dos_directory = (dir_.path / "gone").string();
  machine::Pc m(config);
  machine::Pc::Scope scope(m);
  EXPECT_EQ(dos::fopen("CALLSIGN.TXT", "wt"), nullptr);
  EXPECT_EQ(dos::fopen("CALLSIGN.TXT", "rt"), nullptr);
  EXPECT_EQ(dos::access("CALLSIGN.TXT", 0), -1);
  dos::ffblk block{};
  EXPECT_EQ(dos::findfirst("*.*", &block, 0), -1);
}

TEST_F(DosFilesTest, FindListsNormal83FilesInNameOrder) {
  // Some of these must stay out: "longname1" has nine letters, "msgx" four, ".hidden.msg" and
  // "two.dots.msg" have a dot too many, and "sp ace" holds a blank. "12345678.msg" just fits.
  for (const char* name : {"b.msg", "Z9.Msg", "A.MSG", "longname1.msg", "c.msgx", ".hidden.msg", "two.dots.msg",
                           "notes.txt", "sp ace.msg", "nodot", "12345678.msg"})
    dir_.write(name, "text");
  // This name fits 8.3 and the pattern, so it is left out only for being a folder.
  fs::create_directory(dir_.path / "dir.msg");
  EXPECT_EQ(found("*.msg"), (std::vector<std::string>{"12345678.MSG", "A.MSG", "B.MSG", "Z9.MSG"}));
  EXPECT_EQ(found("*.MSG"), found("*.msg"));
  EXPECT_EQ(found("?.msg"), (std::vector<std::string>{"A.MSG", "B.MSG"}));
  EXPECT_EQ(found("*.txt"), std::vector<std::string>{"NOTES.TXT"});
  // "*.*" also takes NODOT, which has no dot at all. Digits sort before letters.
  EXPECT_EQ(found("*.*"), (std::vector<std::string>{"12345678.MSG", "A.MSG", "B.MSG", "NODOT", "NOTES.TXT",
                                                    "Z9.MSG"}));
  EXPECT_TRUE(found("*.doc").empty());
  // A file's size comes with its name.
  dos::ffblk block{};
  ASSERT_EQ(dos::findfirst("A.MSG", &block, 0), 0);
  EXPECT_STREQ(block.name, "A.MSG");
  EXPECT_EQ(block.size_bytes, 4u);
  // A pattern without wildcards goes through the same search and ends after its one name.
  EXPECT_EQ(dos::findnext(&block), -1);
}

TEST_F(DosFilesTest, FindShowsNamesThatDifferOnlyInCaseOnce) {
  // Where the host tells case apart these are two files with one DOS name. Listing both would show
  // the program A.MSG twice with no way to choose between them.
  dir_.write("a.msg", "1");
  dir_.write("A.MSG", "2");
  EXPECT_EQ(found("*.msg"), std::vector<std::string>{"A.MSG"});
}

TEST(DosFileNames, ShortNamesAndPatterns) {
  struct NameCase {
    const char* host;
    const char* dos;   // nullptr: does not fit 8.3
  };
  // The limits are tried from both sides: eight and three characters fit, nine or four do not. An
  // empty base or extension, a second dot, a blank and bytes outside ASCII give no short name, and
  // such a file is not cut down to fit.
  const NameCase names[] = {
      {"callsign.txt", "CALLSIGN.TXT"}, {"a.msg", "A.MSG"},   {"NODOT", "NODOT"},   {"x.c", "X.C"},
      {"12345678.123", "12345678.123"}, {"my-cq_1.msg", "MY-CQ_1.MSG"},
      {"123456789.msg", nullptr},       {"a.msgx", nullptr},  {".hidden", nullptr}, {"a.b.c", nullptr},
      {"trail.", nullptr},              {"sp ace", nullptr},  {"", nullptr},        {"caf\xc3\xa9.msg", nullptr},
  };
  for (const NameCase& c : names) {
    const auto got = DosFiles::short_name(c.host);
    if (c.dos == nullptr)
      EXPECT_FALSE(got.has_value()) << c.host;
    else
      EXPECT_EQ(got.value_or("<none>"), c.dos) << c.host;
  }
  struct PatternCase {
    const char* pattern;
    const char* name;
    bool match;
  };
  // Base and extension are matched apart. "*.*" therefore takes "CQ", whose extension is empty,
  // while "*" asks for an empty extension and refuses "CQ.MSG". A "?" may also stand for nothing
  // at the end of its part: "C?" takes "C" and "CQ" but not "CQQ".
  const PatternCase patterns[] = {
      {"*.msg", "CQ.MSG", true},     {"*.msg", "CQ.TXT", false},   {"*.msg", "CQ", false},
      {"*.*", "CQ", true},           {"*.*", "CQ.MSG", true},      {"C?.MSG", "CQ.MSG", true},
      {"C?.MSG", "C.MSG", true},     {"C?.MSG", "CQQ.MSG", false}, {"CQ*.M*", "CQDX.MSG", true},
      {"cq.msg", "CQ.MSG", true},    {"*", "NODOT", true},         {"*", "CQ.MSG", false},
  };
  for (const PatternCase& c : patterns)
    EXPECT_EQ(DosFiles::matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(DosFilesTest, AStreamBeingWrittenIsNotFoundAndReplacesTheFileAtClose) {
  dir_.write("OLD.MSG", "old text");
  // Unlike "wt" in the host's C library, this open does not empty the file.
  dos::FILE* f = dos::fopen("OLD.MSG", "wt");
  ASSERT_NE(f, nullptr);
  dos::fprintf(f, "new text\n");
  // Until the close, the old file is whole and the temporary file is not listed.
  EXPECT_EQ(dir_.read("OLD.MSG"), "old text");
  // The widest pattern is used, so a temporary file that could be listed at all would show up
  // here.
  EXPECT_EQ(found("*.*"), std::vector<std::string>{"OLD.MSG"});
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(dir_.read("OLD.MSG"), "new text\r\n");
  EXPECT_EQ(host_names(), std::vector<std::string>{"OLD.MSG"});
}

TEST_F(DosFilesTest, AFailedWriteLeavesTheOldFile) {
  dir_.write("CALLSIGN.TXT", "G4TST\r\nCOM1\r\n");
  // Files may grow to 16 bytes only: the write fails with EFBIG, not a signal.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process; ignored, it lets the write return its error.
  // The old action is kept to be put back.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  // Only the soft limit is lowered. The hard limit stays, so an ordinary user can raise the soft
  // one again afterwards.
  struct rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  dos::FILE* f = dos::fopen("CALLSIGN.TXT", "wt");
  int closed = 0;
  // No ASSERT while the limit is in force: it would return from the test and leave the whole
  // process, with the tests after it, unable to write past 16 bytes. The results are kept and
  // checked once limit and signal are restored.
  if (f != nullptr) {
    // Each line is 21 bytes with its CR LF, 2100 in all, so even the first cannot fit in 16. The
    // failure may show only when buffered text is written out, which is why the close is the call
    // that is checked.
    for (int n = 0; n < 100; ++n) dos::fprintf(f, "%s\n", "A LONG LINE OF TEXT");
    closed = dos::fclose(f);
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_NE(f, nullptr);
  EXPECT_EQ(closed, EOF);
  EXPECT_EQ(dir_.read("CALLSIGN.TXT"), "G4TST\r\nCOM1\r\n");
  EXPECT_EQ(host_names(), std::vector<std::string>{"CALLSIGN.TXT"}) << "the temporary file was left behind";
}

TEST_F(DosFilesTest, AFailedRenameReportsEof) {
  dos::FILE* f = dos::fopen("OUT.TXT", "wt");
  ASSERT_NE(f, nullptr);
  dos::fprintf(f, "text\n");
  // Before the close a folder takes the name: the file cannot replace it.
  fs::create_directory(dir_.path / "OUT.TXT");
  dir_.write("OUT.TXT/keep", "x");
  EXPECT_EQ(dos::fclose(f), EOF);
  // The temporary file must go after a failed rename too, not only after a failed write.
  EXPECT_EQ(host_names(), std::vector<std::string>{"OUT.TXT"});
  EXPECT_EQ(dir_.read("OUT.TXT/keep"), "x");
}

TEST_F(DosFilesTest, AFolderOfTheNameDoesNotOpenForWriting) {
  fs::create_directory(dir_.path / "OUT.TXT");
  EXPECT_EQ(dos::fopen("OUT.TXT", "wt"), nullptr);
  // The folder is found in any case as well; otherwise a file "out.txt" would appear beside it.
  EXPECT_EQ(dos::fopen("out.txt", "wt"), nullptr);
  EXPECT_FALSE(m_.files().writable("OUT.TXT"));
  EXPECT_EQ(host_names(), std::vector<std::string>{"OUT.TXT"});
}

// The umask for one test, set back at its end.
struct UmaskScope {
  // umask() sets the new mask and returns the old one in a single call. It belongs to the whole
  // process, so it has to be restored even when an ASSERT leaves the test early, which the
  // destructor does.
  explicit UmaskScope(mode_t mask) : saved(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved); }
  mode_t saved;
};

// status() follows links, so for a link this is the mode of the file it leads to.
fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

TEST_F(DosFilesTest, NewFilesAre0644LessTheUmaskAndReplacedOnesKeepTheirMode) {
  struct Case {
    mode_t umask;
    std::optional<fs::perms> old_mode;   // the file replaced, if any
    fs::perms expected;
  };
  using P = fs::perms;
  // A new file gets 0644 without the bits of the umask: 077 leaves 0600 and 027 leaves 0640, while
  // 002 takes nothing away, as 0644 has no group write. For a replaced file the umask has no say:
  // 0664 stays 0664 even under 077.
  const Case cases[] = {
      {022, std::nullopt, P::owner_read | P::owner_write | P::group_read | P::others_read},
      {002, std::nullopt, P::owner_read | P::owner_write | P::group_read | P::others_read},
      {077, std::nullopt, P::owner_read | P::owner_write},
      {027, std::nullopt, P::owner_read | P::owner_write | P::group_read},
      {022, P::owner_read | P::owner_write, P::owner_read | P::owner_write},
      {077, P::owner_read | P::owner_write | P::group_read | P::group_write | P::others_read,
       P::owner_read | P::owner_write | P::group_read | P::group_write | P::others_read},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.umask);
    // Takes away the file of the case before, so that the cases without an old mode really make a
    // new one. A missing file is no error here.
    fs::remove(dir_.path / "CALLSIGN.TXT");
    if (c.old_mode) {
      dir_.write("CALLSIGN.TXT", "OLD\r\n");
      fs::permissions(dir_.path / "CALLSIGN.TXT", *c.old_mode);
    }
    // Set only after the old file is ready, and in force through both the open and the close, so
    // it does not matter which of them settles the mode.
    UmaskScope mask(c.umask);
    dos::FILE* f = dos::fopen("CALLSIGN.TXT", "wt");
    ASSERT_NE(f, nullptr);
    dos::fprintf(f, "G4TST\n");
    ASSERT_EQ(dos::fclose(f), 0);
    EXPECT_EQ(mode_of(dir_.path / "CALLSIGN.TXT"), c.expected);
    EXPECT_EQ(dir_.read("CALLSIGN.TXT"), "G4TST\r\n");
  }
}

TEST_F(DosFilesTest, AWriteGoesThroughALinkToTheFileItNames) {
  const fs::path elsewhere = dir_.path / "elsewhere";
  fs::create_directory(elsewhere);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;   // link name (in the folder or elsewhere) -> its target
    bool target_there;                                        // elsewhere/station.txt exists before the write
  };
  // A relative target counts from the folder the link is in: "station.txt" in elsewhere/hop means
  // elsewhere/station.txt, not a file beside CALLSIGN.TXT.
  const Case cases[] = {
      {"a link to a file in another folder", {{"CALLSIGN.TXT", "elsewhere/station.txt"}}, true},
      {"a link by an absolute name", {{"CALLSIGN.TXT", (elsewhere / "station.txt").string()}}, true},
      {"a link to a link", {{"CALLSIGN.TXT", "elsewhere/hop"}, {"elsewhere/hop", "station.txt"}}, true},
      {"a link to a file not made yet", {{"CALLSIGN.TXT", "elsewhere/station.txt"}}, false},
      {"a link in another case", {{"callsign.txt", "elsewhere/station.txt"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing a link leaves its target alone. The folder is skipped because remove() throws on
    // one that is not empty; it is emptied and made anew below.
    for (const auto& e : fs::directory_iterator(dir_.path))
      if (e.path() != elsewhere) fs::remove(e.path());
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    if (c.target_there) {
      binary_write(elsewhere / "station.txt", "OLD\r\nCOM2\r\n");
      // 0600 differs from the 0644 a new file would get under umask 022, so the check below can
      // tell a kept mode from a fresh one.
      fs::permissions(elsewhere / "station.txt", fs::perms::owner_read | fs::perms::owner_write);
    }
    for (const auto& [link, target] : c.links) fs::create_symlink(target, dir_.path / link);
    UmaskScope mask(022);
    dos::FILE* f = dos::fopen("CALLSIGN.TXT", "wt");
    ASSERT_NE(f, nullptr);
    dos::fprintf(f, "G4TST\nCOM2\n");
    ASSERT_EQ(dos::fclose(f), 0);
    // The links are still links, and the file they name holds the new text.
    for (const auto& [link, target] : c.links) {
      // Renaming the finished file onto the link's own name would turn the link into a plain file
      // and leave the target with its old text.
      EXPECT_TRUE(fs::is_symlink(dir_.path / link)) << link;
      EXPECT_EQ(fs::read_symlink(dir_.path / link), target) << link;
    }
    EXPECT_EQ(binary_read(elsewhere / "station.txt"), "G4TST\r\nCOM2\r\n");
    EXPECT_EQ(mode_of(elsewhere / "station.txt"),
              c.target_there ? fs::perms::owner_read | fs::perms::owner_write
                             : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read);
    // Nothing was left beside the link or beside its target.
    std::vector<std::string> beside;
    // station.txt and hop belong in this folder, so only names that start with a dot are counted.
    for (const auto& e : fs::directory_iterator(elsewhere))
      if (e.path().filename().string()[0] == '.') beside.push_back(e.path().filename().string());
    EXPECT_TRUE(beside.empty());
  }
}

TEST_F(DosFilesTest, ALinkToWhatIsNoFileIsNotWrittenNorReplaced) {
  struct Case {
    const char* what;
    std::string target;
  };
  // The last link names itself, so following it never arrives at a file and the open has to give
  // up, not go round for ever.
  const Case cases[] = {
      {"a device", "/dev/null"},
      {"a folder", dir_.path.string()},
      {"a loop of links", "CALLSIGN.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This removes the link and not the device or folder it points to.
    fs::remove(dir_.path / "CALLSIGN.TXT");
    fs::create_symlink(c.target, dir_.path / "CALLSIGN.TXT");
    EXPECT_EQ(dos::fopen("CALLSIGN.TXT", "wt"), nullptr);
    EXPECT_FALSE(m_.files().writable("CALLSIGN.TXT"));
    EXPECT_TRUE(fs::is_symlink(dir_.path / "CALLSIGN.TXT"));
    EXPECT_EQ(fs::read_symlink(dir_.path / "CALLSIGN.TXT"), c.target);
    EXPECT_EQ(host_names(), std::vector<std::string>{"CALLSIGN.TXT"});
  }
}

TEST_F(DosFilesTest, WritableTellsWhetherAWriteWouldOpen) {
  EXPECT_TRUE(m_.files().writable("NEW.TXT"));
  dir_.write("OLD.TXT", "x");
  // The existing file is found under another case, and asking must not change its text.
  EXPECT_TRUE(m_.files().writable("old.txt"));
  EXPECT_EQ(host_names(), std::vector<std::string>{"OLD.TXT"}) << "the trial left a file";
  EXPECT_EQ(dir_.read("OLD.TXT"), "x");
  // A folder no file can be made in, whoever we are.
  machine::DosFiles proc("/proc");
  // Taking away a folder's write permission would not do for this test, because root passes that
  // check; in /proc the kernel refuses new files to root as well.
  EXPECT_FALSE(proc.writable("CALLSIGN.TXT"));
  EXPECT_EQ(proc.open("CALLSIGN.TXT", "wt"), nullptr);
}

TEST_F(DosFilesTest, ClosedOrForeignStreamsAreRefused) {
  dir_.write("T.TXT", "AB");
  dos::FILE* f = dos::fopen("T.TXT", "rt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::fprintf(f, "x"), EOF) << "a read stream took a write";
  EXPECT_EQ(dos::fclose(f), 0);
  // f is used again after its close. C's own stdio leaves that undefined; here the calls must
  // answer EOF.
  EXPECT_EQ(dos::fclose(f), EOF);
  EXPECT_EQ(dos::fgetc(f), EOF);
  EXPECT_EQ(dos::fclose(nullptr), EOF);
  EXPECT_EQ(dos::fgetc(nullptr), EOF);
  // For no stream the answer is 0, "not at the end", so a loop that watches feof alone would never
  // stop.
  EXPECT_EQ(dos::feof(nullptr), 0);
  char word[4] = "old";
  EXPECT_EQ(dos::fscan_word(nullptr, word, sizeof word), EOF);
  EXPECT_STREQ(word, "old");
  dos::FILE* w = dos::fopen("W.TXT", "wt");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(dos::fgetc(w), EOF) << "a write stream gave a character";
  EXPECT_EQ(dos::fclose(w), 0);
}

TEST(DosFilesLifetime, AStreamLeftOpenLeavesNoTemporaryFile) {
  ScratchDir dir("feldhell_dosfiles");
  {
    // The inner block ends the scope and the machine while the directory still exists, so what
    // they leave behind can be seen.
    machine::Pc m(dir.config());
    machine::Pc::Scope scope(m);
    dos::FILE* f = dos::fopen("LEFT.TXT", "wt");
    ASSERT_NE(f, nullptr);
    // Text that was never closed is thrown away with its temporary file: LEFT.TXT does not appear,
    // not even in part.
    dos::fprintf(f, "never closed\n");
  }
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(DosFilesLifetime, FileCallsCostMachineTime) {
  ScratchDir dir("feldhell_dosfiles");
  machine::Pc m(dir.config());
  machine::Pc::Scope scope(m);
  const int64_t before = m.core().now_cycles();
  // The file does not exist, and the failed look-up must still move the machine's clock on.
  dos::access("CALLSIGN.TXT", 0);
  EXPECT_GT(m.core().now_cycles(), before);
}

}  // namespace
