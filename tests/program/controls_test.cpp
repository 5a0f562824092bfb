// The receive keys and the status panel: each key's effect on the settings,
// the mixer and the loop control, the type-ahead echo, and the panel's texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/settings.h"
#include "machine/pc.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/frontends/key_script.h"
#include "machine/services/graphics.h"
#include "receiver/controls.h"
#include "receiver/picture.h"
#include "shell/program.h"

namespace {

using machine::DisplayAdapter;
using machine::Pc;
using machine::PcConfig;

// Expected contents of the sixteen palette registers in colour mode. The fixture loads them into
// newpalette, and the F6 and F10 tests read them back from the display.
constexpr signed char program_colours[16] = {0, 8, 1, 9, 25, 5, 12, 4, 36, 52, 38, 26, 22, 62, 55, 63};

// One string and the screen position of its top left corner, as rendered() passes them to
// outtextxy.
struct Text {
  int x, y;
  std::string text;
};

// The framebuffer that drawing these texts in colour 15 gives on a fresh screen.
std::vector<uint8_t> rendered(const std::vector<Text>& texts) {
  // A second machine with its own Scope, so the bgi calls below draw there and the fixture's
  // screen, viewport and pen stay as they were. The framebuffer is returned by value, before this
  // machine is destroyed.
  Pc fresh{PcConfig{}};
  Pc::Scope scope(fresh);
  int driver = bgi::VGA, mode = bgi::VGAHI;
  bgi::initgraph(&driver, &mode, "");
  bgi::setcolor(15);
  for (const Text& t : texts) bgi::outtextxy(t.x, t.y, t.text.c_str());
  return fresh.display().framebuffer();
}

// The receive screen between two samples: graphics open, the scope viewport set.
struct ControlsFixture : ::testing::Test {
  // Members are initialised in declaration order: the machine, then the scope that makes it
  // current, and then this body can call program and bgi functions. program_load() comes first so
  // that the assignments after it stand.
  ControlsFixture() : m(PcConfig{}), scope(m), store(35000) {
    program_load();
    iobase = 0x220;
    imagestore = store.data();
    newpalette.size = 16;
    for (int n = 0; n < 16; n++) newpalette.colors[n] = program_colours[n];
    grey = 0;
    setupgraph();
    // This viewport and pen position are the mark that the echo tests look for afterwards. A key
    // handler that draws elsewhere on the screen has to put both back.
    bgi::setviewport(1, 1, 127, 127, 1);
    bgi::moveto(5, 20);
    cont = 0;
  }
  machine::Sb16Mixer& mixer() { return m.sound_card()->mixer(); }
  // Pixels of the screen rectangle, row by row.
  std::vector<uint8_t> area(int left, int top, int right, int bottom) {
    std::vector<uint8_t> out;
    for (int y = top; y <= bottom; y++)
      for (int x = left; x <= right; x++) out.push_back(m.display().pixel(x, y));
    return out;
  }
  // Cuts the same rectangle out of a saved framebuffer, which holds one byte per pixel, row after
  // row. Both corners are included and the order matches area(), so the two results compare
  // directly.
  static std::vector<uint8_t> area_of(const std::vector<uint8_t>& fb, int left, int top, int right, int bottom) {
    std::vector<uint8_t> out;
    for (int y = top; y <= bottom; y++)
      for (int x = left; x <= right; x++) out.push_back(fb[y * DisplayAdapter::gfx_width + x]);
    return out;
  }
  // getx and gety are relative to the viewport, so the pen check means something only together
  // with the four viewport edges.
  void expect_scope_viewport_and_pen(int x, int y) {
    const machine::Graphics& g = m.graphics();
    EXPECT_EQ(g.view_left, 1);
    EXPECT_EQ(g.view_top, 1);
    EXPECT_EQ(g.view_right, 127);
    EXPECT_EQ(g.view_bottom, 127);
    EXPECT_EQ(bgi::getx(), x);
    EXPECT_EQ(bgi::gety(), y);
  }

  // The order matters: scope refers to m, so it must be built after it and destroyed before it.
  Pc m;
  Pc::Scope scope;
  std::vector<uint8_t> store;
};

TEST_F(ControlsFixture, SettingKeys) {
  struct Case {
    const char* name;
    uint16_t key;
    int16_t* setting;
    int16_t before, after;
  };
  // Key words are laid out as the BIOS gives them, scan code in the high byte and ASCII in the low
  // byte, which is 0 for function and arrow keys. Sensitivity stays within 1 to 6 and the
  // microphone level within 0 to 62 in steps of 2. The threshold rises to 50 and falls to 1; its
  // start value 0 is left alone by F8 and cannot be reached again with it.
  const Case cases[] = {
      {"F2 slow", 0x3C00, &dubble, 0, 1},          {"F2 ordinary", 0x3C00, &dubble, 1, 0},
      {"F3", 0x3D00, &sens_level, 3, 4},           {"F3 at 6", 0x3D00, &sens_level, 6, 6},
      {"F4", 0x3E00, &sens_level, 3, 2},           {"F4 at 1", 0x3E00, &sens_level, 1, 1},
      {"F7", 0x4100, &threshold, 0, 1},            {"F7 at 50", 0x4100, &threshold, 50, 50},
      {"F7 at 49", 0x4100, &threshold, 49, 50},    {"F8", 0x4200, &threshold, 10, 9},
      {"F8 at 1", 0x4200, &threshold, 1, 1},       {"F8 at start value 0", 0x4200, &threshold, 0, 0},
      // The microphone level stops at its ends: a wrap would jump 62 dB.
      {"Left", 0x4B00, &mgain, 10, 8},             {"Left at 0 stops", 0x4B00, &mgain, 0, 0},
      {"Left at 2", 0x4B00, &mgain, 2, 0},         {"Right at 60", 0x4D00, &mgain, 60, 62},
      {"Right", 0x4D00, &mgain, 10, 12},           {"Right at 62 stops", 0x4D00, &mgain, 62, 62},
  };
  for (const Case& c : cases) {
    *c.setting = c.before;
    // Cleared for each case, because cont must become 1 even when the setting is already at its
    // limit and does not change.
    cont = 0;
    rxkey(c.key);
    EXPECT_EQ(*c.setting, c.after) << c.name;
    EXPECT_EQ(cont, 1) << c.name;
  }
}

TEST_F(ControlsFixture, ArrowsWriteTheMicrophoneLevel) {
  struct Case {
    uint16_t key;
    int16_t mgain_before;
    uint8_t reg;
  };
  // The register holds half the level in its top five bits. From 10, Right gives 12, and 12 / 2 =
  // 6, shifted left by 3, is 0x30; the top level 62 gives 31 << 3 = 0xF8.
  const Case cases[] = {
      {0x4B00, 0, 0x00},    // stays at -62 dB
      {0x4D00, 62, 0xF8},   // stays at 0 dB
      {0x4B00, 2, 0x00},
      {0x4D00, 60, 0xF8},
      {0x4D00, 10, 0x30},
      {0x4B00, 52, 0xC8},
  };
  for (const Case& c : cases) {
    mgain = c.mgain_before;
    // A value that none of the cases expects, so a key that leaves the level at its limit must
    // still write the register to pass.
    mixer().write(0x3A, 0x55);
    rxkey(c.key);
    EXPECT_EQ(mixer().read(0x3A), c.reg) << std::hex << c.key << " from " << std::dec << c.mgain_before;
  }
}

TEST_F(ControlsFixture, EscapeEndsReception) {
  rxkey(0x011B);
  // Escape sets 2 where the setting keys set 1, and its ASCII code 0x1B must not land in the
  // type-ahead buffer.
  EXPECT_EQ(cont, 2);
  EXPECT_EQ(tacount, 0);
}

TEST_F(ControlsFixture, F5TogglesTheAgcBitAndClearsTheOthers) {
  struct Case {
    uint8_t before, first, second;
  };
  // Only bit 0 decides: 0xFE has it clear and becomes 0x01, 0xFF has it set and becomes 0x00. The
  // other seven bits are written as 0 either way.
  const Case cases[] = {{0x01, 0x00, 0x01}, {0x00, 0x01, 0x00}, {0xFE, 0x01, 0x00}, {0xFF, 0x00, 0x01}};
  for (const Case& c : cases) {
    mixer().write(0x43, c.before);
    cont = 0;
    rxkey(0x3F00);
    EXPECT_EQ(mixer().read(0x43), c.first) << std::hex << int(c.before);
    EXPECT_EQ(mix, c.first);
    EXPECT_EQ(cont, 1);
    rxkey(0x3F00);
    EXPECT_EQ(mixer().read(0x43), c.second) << std::hex << int(c.before);
  }
}

TEST_F(ControlsFixture, F6ToGreyChangesColoursOnlyAndToColourClearsTheScreen) {
  // The text at (200, 200) lies outside the scope viewport and would be clipped, so the whole
  // screen is opened for it and the scope viewport is set again before the key.
  bgi::setviewport(0, 0, 639, 479, 1);
  bgi::outtextxy(200, 200, "PICTURE");
  bgi::setviewport(1, 1, 127, 127, 1);
  const std::vector<uint8_t> before = m.display().framebuffer();

  rxkey(0x4000);
  EXPECT_EQ(grey, -1);
  EXPECT_EQ(cont, 0);   // no redraw
  // The framebuffer holds colour numbers, not colours, so a switch to grey can leave every byte
  // alone and still change what is seen.
  EXPECT_EQ(m.display().framebuffer(), before);
  for (int n = 0; n < 16; n++) {
    // In grey, each colour number selects the colour register of the same number, and the ramp 4n
    // + 3 runs from 3 at n = 0 to 63 at n = 15, the top of a 6-bit VGA colour component.
    EXPECT_EQ(m.display().palette_register(n), n);
    EXPECT_EQ(m.display().colour_register(n).g, 4 * n + 3);
  }

  rxkey(0x4000);
  EXPECT_EQ(grey, 0);
  EXPECT_EQ(cont, 1);
  // ASSERT stops at the first wrong pixel; EXPECT could report one failure for each of the 307200.
  for (uint8_t p : m.display().framebuffer()) ASSERT_EQ(p, 0);
  for (int n = 0; n < 16; n++) EXPECT_EQ(m.display().palette_register(n), program_colours[n]);
}

TEST_F(ControlsFixture, F10ReturnsToAFreshGraphicsScreen) {
  bgi::setviewport(0, 0, 639, 479, 1);
  bgi::outtextxy(200, 200, "PICTURE");
  // Escape, for the transmit screen to return with.
  std::string error;
  auto events = machine::parse_key_script("0 key ESC\n", "keys", error);
  ASSERT_TRUE(events.has_value()) << error;
  m.add_key_source(std::make_unique<machine::KeyScript>(*events));
  rxkey(0x4400);
  EXPECT_EQ(cont, 1);
  EXPECT_EQ(m.display().mode(), DisplayAdapter::Mode::graphics640x480);
  for (uint8_t p : m.display().framebuffer()) ASSERT_EQ(p, 0);
  for (int n = 0; n < 16; n++) EXPECT_EQ(m.display().palette_register(n), program_colours[n]);
}

TEST_F(ControlsFixture, KeysWithoutFunctionChangeNothing) {
  // These fall outside the printable range 0x20 to 0x7E: a zero low byte, control characters, and
  // the two codes 0x7F and 0xFF above the tilde.
  const uint16_t keys[] = {0x5500 /* Shift F2 */, 0x3B00 /* F1 */, 0x4300 /* F9 */, 0x4800 /* Up */,
                           0x5000 /* Down */, 0x1C0D /* Enter */, 0x0F09 /* Tab */, 0x00FF, 0x007F};
  for (uint16_t key : keys) {
    const std::vector<uint8_t> before = m.display().framebuffer();
    const uint8_t mic = mixer().read(0x3A), agc = mixer().read(0x43);
    rxkey(key);
    EXPECT_EQ(cont, 0) << std::hex << key;
    EXPECT_EQ(tacount, 0) << std::hex << key;
    EXPECT_EQ(type_ahead[0], 0) << std::hex << key;
    EXPECT_EQ(sens_level, 3);
    EXPECT_EQ(threshold, 0);
    EXPECT_EQ(dubble, 0);
    EXPECT_EQ(grey, 0);
    EXPECT_EQ(mixer().read(0x3A), mic);
    EXPECT_EQ(mixer().read(0x43), agc);
    EXPECT_EQ(m.display().framebuffer(), before) << std::hex << key;
    expect_scope_viewport_and_pen(5, 20);
  }
}

TEST_F(ControlsFixture, TypedCharactersAreStoredAndDrawnInTheirCells) {
  // Includes the space and the tilde, the first and last printable ASCII characters.
  const std::string text = "CQ de Q9ZZX ~!";
  // Every character is sent with the scan code of the A key, so the handler must take the
  // character from the low byte alone. The cast to uint8_t keeps a negative char from spreading
  // into the high byte.
  for (char c : text) rxkey(static_cast<uint16_t>(0x1E00 | static_cast<uint8_t>(c)));
  EXPECT_EQ(tacount, static_cast<int16_t>(text.size()));
  EXPECT_EQ(std::string(type_ahead), text);
  EXPECT_EQ(cont, 0);
  // Drawing the string in one go puts character n at x = 8n, so equality shows that the single
  // echoed characters landed in the same cells.
  const std::vector<uint8_t> expected = rendered({{0, 330, text}});
  EXPECT_EQ(area(0, 320, 639, 379), area_of(expected, 0, 320, 639, 379));
  expect_scope_viewport_and_pen(5, 20);
}

// A row holds 80 characters and rows are 10 pixels apart: index 80 goes to column 0 of the row at
// y = 340.
TEST_F(ControlsFixture, EightyFirstCharacterStartsTheSecondRowAndBackspaceClearsIt) {
  for (int n = 0; n < 80; n++) rxkey('x');
  rxkey(0x1E41);   // A
  EXPECT_EQ(tacount, 81);
  EXPECT_EQ(type_ahead[80], 'A');
  const std::vector<uint8_t> a = rendered({{0, 340, "A"}});
  EXPECT_EQ(area(0, 340, 10, 350), area_of(a, 0, 340, 10, 350));

  rxkey(0x0E08);   // Backspace
  EXPECT_EQ(tacount, 80);
  EXPECT_EQ(type_ahead[80], 0);
  for (uint8_t p : area(0, 340, 10, 350)) EXPECT_EQ(p, 0);
  // Clearing the cell below must leave the full first row intact.
  EXPECT_EQ(area(0, 330, 639, 337), area_of(rendered({{0, 330, std::string(80, 'x')}}), 0, 330, 639, 337));
  expect_scope_viewport_and_pen(5, 20);
}

// Index 79 stands at x = 79 * 8 = 632, so its cell ends at the screen edge, 639. BGI refuses a
// viewport that reaches past the edge and keeps the old one, so a clear after such a call would
// wipe the scope instead of the cell.
TEST_F(ControlsFixture, BackspaceAtTheEndOfARowClearsItsCellAndNotTheScope) {
  bgi::setviewport(0, 0, 639, 479, 1);
  bgi::outtextxy(20, 20, "SCOPE");
  const std::vector<uint8_t> scope_before = area(1, 1, 127, 127);
  bgi::setviewport(1, 1, 127, 127, 1);
  bgi::moveto(5, 20);
  for (int n = 0; n < 80; n++) rxkey('W');
  // Makes sure the cell was drawn at all; otherwise the check for blank pixels after Backspace
  // would prove nothing.
  EXPECT_NE(area(632, 330, 639, 340), std::vector<uint8_t>(8 * 11, 0));
  rxkey(0x0E08);
  EXPECT_EQ(tacount, 79);
  EXPECT_EQ(area(632, 330, 639, 340), std::vector<uint8_t>(8 * 11, 0));
  EXPECT_EQ(area(1, 1, 127, 127), scope_before);
  expect_scope_viewport_and_pen(5, 20);
}

TEST_F(ControlsFixture, BackspaceOnEmptyBufferDoesNothing) {
  rxkey(0x0E08);
  EXPECT_EQ(tacount, 0);
  EXPECT_EQ(cont, 0);
  expect_scope_viewport_and_pen(5, 20);
}

TEST_F(ControlsFixture, FullBufferRefusesTextAndSaysSoAndBackspaceStillWorks) {
  // The "full" note beside the buffer's label.
  auto full_note_area = [this] { return area(160, 320, 191, 327); };
  const std::vector<uint8_t> note = area_of(rendered({{160, 320, "full"}}), 160, 320, 191, 327);
  const std::vector<uint8_t> blank(note.size(), 0);
  // 319 characters fill the buffer, which leaves index 319 for the terminating zero.
  for (int n = 0; n < 319; n++) rxkey(static_cast<uint16_t>('a' + n % 26));
  EXPECT_EQ(tacount, 319);
  EXPECT_EQ(full_note_area(), blank) << "said full before a key was refused";
  // The last character stands at (78 x 8, 360).
  const std::vector<uint8_t> last = rendered({{624, 360, std::string(1, 'a' + 318 % 26)}});
  EXPECT_EQ(area(624, 360, 639, 369), area_of(last, 624, 360, 639, 369));

  // Further text is refused, and the screen says so; nothing held is lost.
  for (int n = 0; n < 11; n++) rxkey('Z');
  EXPECT_EQ(tacount, 319);
  EXPECT_EQ(type_ahead[318], 'a' + 318 % 26);
  // The refused keys must leave the terminator and the byte after it at zero.
  EXPECT_EQ(type_ahead[319], 0);
  EXPECT_EQ(type_ahead[320], 0);
  EXPECT_EQ(full_note_area(), note);
  EXPECT_EQ(area(0, 330, 639, 369), area_of(rendered({{0, 330, std::string(type_ahead, 80)},
                                                      {0, 340, std::string(type_ahead + 80, 80)},
                                                      {0, 350, std::string(type_ahead + 160, 80)},
                                                      {0, 360, std::string(type_ahead + 240, 79)}}),
                                            0, 330, 639, 369));
  expect_scope_viewport_and_pen(5, 20);

  // Backspace makes room and takes the note away; the next character fits.
  rxkey(0x0E08);
  EXPECT_EQ(tacount, 318);
  EXPECT_EQ(type_ahead[318], 0);
  EXPECT_EQ(full_note_area(), blank);
  for (uint8_t p : area(624, 360, 634, 370)) EXPECT_EQ(p, 0);
  rxkey(0x1E41);   // A
  EXPECT_EQ(tacount, 319);
  EXPECT_EQ(type_ahead[318], 'A');
  expect_scope_viewport_and_pen(5, 20);
  // Keys in the table still work.
  rxkey(0x4100);
  EXPECT_EQ(threshold, 1);
}

// One panel state: the two mixer registers and three settings going in, then the texts and the
// mgain value that hellschtitle() must derive from them.
struct PanelCase {
  uint8_t mic_reg, agc_reg;
  int16_t threshold, dubble, sens_level;
  const char *mic, *agc, *speed;
  int16_t mgain;
};

// Every text of the panel with its position. The test compares whole framebuffers, so any text
// added, moved or reworded in the panel has to be changed here as well.
std::vector<Text> panel_texts(const PanelCase& c) {
  std::vector<Text> t = {
      {150, 1, "Q 9 Z Z X  F E L D H E L L  P R O G R A M  (v 1.2)"},
      {150, 50, "<Right Arrow> to increase input gain"},
      {150, 60, "<Left Arrow> to decrease input gain"},
      {150, 70, "<ESC> to Quit Program"},
      {500, 50, c.mic},
      {500, 60, "Threshold  = " + std::to_string(c.threshold)},
      {500, 70, c.agc},
      {500, 80, c.speed},
      {500, 90, "Sensitivity = " + std::to_string(c.sens_level)},
      {0, 320, "Type Ahead Buffer :"},
      {0, 380, "Function keys :"},
      {0, 390, "F1      F2      F3      F4      F5      F6      F7      F8      F9      F10"},
      {0, 405, "        Toggle  Raise   Lower   Toggle  Toggle  Raise   Lower           Go To"},
      {0, 415, "        Speed    Sensitivity    SB16    Colour    Threshold             Transmit"},
      {0, 425, "        Normal                  AGC     /Grey"},
      {0, 435, "        /Slow                   On/Off  Scale"},
  };
  return t;
}

TEST_F(ControlsFixture, PanelShowsTheSettingsAndTheCard) {
  // The level comes from the top five bits of the register: 0xD3 >> 3 = 26, doubled is 52, and 52
  // - 62 = -10 dB. For AGC, bit 0 set means OFF, so 0xFE reads as ON and 0xFF as OFF.
  const PanelCase cases[] = {
      {0xD3, 0x01, 0, 0, 3, "Mic Gain = -10 dB ", "AGC is OFF", "Ordinary Speed", 52},
      {0xF8, 0x00, 50, 1, 6, "Mic Gain = 0 dB ", "AGC is ON", "Slow Speed", 62},   // no "-0"
      {0x00, 0xFE, 7, 0, 1, "Mic Gain = -62 dB ", "AGC is ON", "Ordinary Speed", 0},
      {0x87, 0xFF, 12, 1, 2, "Mic Gain = -30 dB ", "AGC is OFF", "Slow Speed", 32},
  };
  for (const PanelCase& c : cases) {
    // Text is drawn over what is there without erasing it, so the previous case's panel must be
    // cleared first.
    bgi::setviewport(0, 0, 639, 479, 1);
    bgi::clearviewport();
    mixer().write(0x3A, c.mic_reg);
    mixer().write(0x43, c.agc_reg);
    threshold = c.threshold;
    dubble = c.dubble;
    sens_level = c.sens_level;
    hellschtitle();
    EXPECT_EQ(mgain, c.mgain) << c.mic;
    EXPECT_TRUE(m.display().framebuffer() == rendered(panel_texts(c))) << c.mic << " " << c.agc << " " << c.speed;
    EXPECT_EQ(mixer().read(0x3A), c.mic_reg);   // the panel only reads
    EXPECT_EQ(mixer().read(0x43), c.agc_reg);
  }
}

TEST_F(ControlsFixture, PanelFollowsTheRegisterNotACopy) {
  bgi::setviewport(0, 0, 639, 479, 1);
  mixer().write(0x43, 0x01);
  hellschtitle();
  const std::vector<uint8_t> off = area(500, 70, 639, 77);
  mixer().write(0x43, 0x00);   // changed behind the program's back
  // Clears the upper right part, where the AGC line stands, so that ON is not drawn on top of the
  // old OFF.
  bgi::setviewport(150, 0, 639, 150, 1);
  bgi::clearviewport();
  bgi::setviewport(0, 0, 639, 479, 1);
  hellschtitle();
  EXPECT_NE(area(500, 70, 639, 77), off);
  EXPECT_EQ(area(500, 70, 639, 77), area_of(rendered({{500, 70, "AGC is ON"}}), 500, 70, 639, 77));
}

TEST_F(ControlsFixture, LegendLinesArePaddedToSeventyFourCharacters) {
  bgi::setviewport(0, 0, 639, 479, 1);
  hellschtitle();
  // After the call, opstring still holds the last legend line, padded to its full width.
  EXPECT_EQ(std::strlen(opstring), 74u);
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test
  // that ignores the padding.
  EXPECT_EQ(std::string(opstring).rfind("        /Slow                   On/Off  Scale", 0), 0u);
}

}  // namespace
