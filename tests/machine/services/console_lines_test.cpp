// The text screen's lines as standard output gets them without a window: each
// line the program leaves standing once, as on the screen; redraws never.
#include "machine/services/console_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/frontends/key_script.h"
#include "machine/pc.h"
#include "machine/runtime/bgi.h"
#include "machine/runtime/dos.h"

namespace {

using machine::KeyScriptEvent;

// A row of the table. The program runs on a machine of its own, an 'x' arrives at each of the
// given seconds of machine time, and the lines must match in number, order and text.
struct Case {
  const char* what;
  std::function<void()> program;
  std::vector<double> key_times_s;   // a key 'x' at each
  std::vector<std::string> lines;
};

// The transmit screen's way of showing what waits to be sent: the window
// cleared and the text written again.
void redraw(const char* text) {
  dos::clrscr();
  dos::printf("%s", text);
}

// Collects what one case prints. The last line may come out only as the run ends, so the result is
// complete only once run() has returned.
std::vector<std::string> printed_lines(const Case& c) {
  machine::Pc m{machine::PcConfig{}};
  std::vector<std::string> lines;
  m.console().set_line_printer([&lines](const std::string& line) { lines.push_back(line); });
  std::vector<KeyScriptEvent> keys;
  // The key script counts in machine cycles, so 0.5 means half a second of machine time, not of
  // the host's.
  for (double t : c.key_times_s) keys.push_back({machine::cycles_from_seconds(t), KeyScriptEvent::Kind::key, 'x', 0});
  m.add_key_source(std::make_unique<machine::KeyScript>(std::move(keys)));
  m.run([&c] {
    c.program();
    return 0;
  });
  return lines;
}

TEST(ConsoleLines, EachLineLeftStandingOnceAndNoRedraws) {
  const Case cases[] = {
      {"lines of text, the last one at the end of the run",
       [] { dos::printf("first\nsecond\n\nlast"); }, {}, {"first", "second", "", "last"}},
      {"a window redrawn for every character sent",
       [] {
         // Each text is wiped by the next redraw with no wait and no line end between, so none of
         // the six counts as left standing.
         for (const char* t : {"CQ CQ", "Q CQ", " CQ", "CQ", "Q", ""}) redraw(t);
         dos::clrscr();
       },
       {}, {}},
      {"a redraw of several lines, scrolling in its window",
       [] {
         // Rows 20 and 21 hold two lines, so the three-line text scrolls its first line out. That
         // line is not printed either.
         dos::window(1, 20, 80, 21);
         for (const char* t : {"CQ\nDE G4TST\nK", "Q\nDE G4TST\nK", "\nDE G4TST\nK"}) redraw(t);
         dos::clrscr();
       },
       {}, {}},
      {"a prompt waited at, with what is typed after it",
       [] {
         // The key at 0.5 s ends the wait. The prompt must not come out by itself at the wait and
         // then again with the call sign behind it.
         dos::printf("Input Call Sign :");
         dos::getch();
         dos::printf("G4TST\n");
       },
       {0.5}, {"Input Call Sign :G4TST"}},
      {"a prompt waited at when no key comes",
       [] {
         // With no key in the script this wait is never met, yet the prompt must still be printed.
         dos::printf("Press any key :");
         dos::getch();
       },
       {}, {"Press any key :"}},
      {"a prompt after a redraw, erased by the next redraw",
       [] {
         // "CQ" has no line end, so the message joins it as "CQCannot open file". The wait makes
         // both lines count before the redraw wipes them; "Q" gets no wait and is dropped.
         redraw("CQ");
         dos::printf("Cannot open file\nPress any key :");
         dos::bioskey(0);
         redraw("Q");
         redraw("");
       },
       {0.5}, {"CQCannot open file", "Press any key :"}},
      {"a key already there is no wait",
       [] {
         // 600 ms takes the machine past the key at 0.5 s, so getch returns at once and "CQ" was
         // never waited at.
         dos::delay(600);
         redraw("CQ");
         dos::getch();
         redraw("Q");
         dos::clrscr();
       },
       {0.5}, {}},
      {"a screen laid out with gotoxy, a level rewritten in place",
       [] {
         dos::clrscr();
         dos::gotoxy(5, 1);
         dos::printf("Tune Up\n\nEsc to finish");
         // Only the last level stands. The trailing blanks cover what the longer "-10dB" left
         // behind and are not printed, nor are the rows jumped over between 3 and 10.
         for (int db : {10, 8, 6}) {
           dos::gotoxy(1, 10);
           dos::printf("Gain = -%idB    ", db);
         }
         dos::clrscr();
       },
       {}, {"    Tune Up", "", "Esc to finish", "Gain = -6dB"}},
      {"lines outside a window cleared stay standing",
       [] {
         // The menu is on rows 1 to 3, out of reach of the clears in rows 20 to 23.
         dos::printf("Menu line\n\n:");
         dos::window(1, 20, 80, 23);
         dos::clrscr();
         redraw("CQ");
         dos::clrscr();
       },
       {}, {"Menu line", "", ":"}},
      {"a line that wraps at the window's edge",
       [] {
         // 82 characters in 80 columns: the wrap makes two printed lines, not one joined again.
         dos::printf("%s", (std::string(80, 'a') + "bc").c_str());
         dos::getch();
       },
       {}, {std::string(80, 'a'), "bc"}},
      {"the text screen left for graphics",
       [] {
         dos::printf("Sound card found");
         int driver = 0, mode = 0;
         bgi::initgraph(&driver, &mode, "");
         bgi::closegraph();
       },
       {}, {"Sound card found"}},
      {"a backspace rubs out on its line",
       [] {
         // "\b \b" steps back onto the B, blanks it and steps back again, so C lands in its place.
         dos::printf(":");
         dos::getch();
         dos::printf("AB\b \bC\n");
       },
       {0.5}, {":AC"}},
  };
  for (const Case& c : cases) EXPECT_EQ(printed_lines(c), c.lines) << c.what;
}

}  // namespace
