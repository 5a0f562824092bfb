// The mixer: register access through the two ports, save and restore, and the
// start-up writes, checked on a recording bus and in the card's register file.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/settings.h"
#include "machine/pc.h"
#include "machine/devices/soundblaster/sb16.h"
#include "soundcard/mixer.h"

namespace {

using machine::Pc;
using machine::PcConfig;
using machine::PortAccess;

struct MixerFixture : ::testing::Test {
  // The observer goes in last, so the log holds only port accesses made after mixer_load().
  MixerFixture() : m(config()), scope(m) {
    mixer_load();
    iobase = base;
    m.core().bus().set_observer([this](const PortAccess& a) { log.push_back(a); });
  }
  static PcConfig config() {
    PcConfig c;
    c.sb_base = base;
    return c;
  }
  // The (register, value) pairs written, in order, from the logged port accesses.
  std::vector<std::pair<int, int>> writes() const {
    // A write to base + 4 only changes the selected register; a write to base + 5 adds a pair.
    // Selects made for reads therefore add nothing, and -1 marks data written before any select.
    std::vector<std::pair<int, int>> out;
    int selected = -1;
    for (const PortAccess& a : log) {
      if (a.is_write && a.port == base + 4) selected = a.value;
      if (a.is_write && a.port == base + 5) out.emplace_back(selected, a.value);
    }
    return out;
  }
  static constexpr uint16_t base = 0x240;
  // Declared before scope, which is constructed from it and must be destroyed first.
  Pc m;
  Pc::Scope scope;
  std::vector<PortAccess> log;
};

TEST_F(MixerFixture, WriteSelectsThenWritesData) {
  mixerwrite(0x3A, 0xD3);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].is_write);
  EXPECT_EQ(log[0].port, base + 4);
  EXPECT_EQ(log[0].value, 0x3A);
  EXPECT_TRUE(log[1].is_write);
  EXPECT_EQ(log[1].port, base + 5);
  EXPECT_EQ(log[1].value, 0xD3);
  EXPECT_EQ(m.sound_card()->mixer().read(0x3A), 0xD3);
}

TEST_F(MixerFixture, ReadSelectsThenReadsData) {
  // Goes straight to the card's mixer and bypasses the bus, so the log still holds just the two
  // accesses of mixerread().
  m.sound_card()->mixer().write(0x44, 0x5A);
  EXPECT_EQ(mixerread(0x44), 0x5A);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].is_write);
  EXPECT_EQ(log[0].port, base + 4);
  EXPECT_EQ(log[0].value, 0x44);
  EXPECT_FALSE(log[1].is_write);
  EXPECT_EQ(log[1].port, base + 5);
}

TEST_F(MixerFixture, SaveReadsTheTwentyFourRegistersInOrder) {
  // Tripled register numbers run from 0x90 to 0xD5 without repeats, so a skipped or swapped
  // register shows up in the saved bytes.
  for (int r = 0x30; r <= 0x47; r++) m.sound_card()->mixer().write(static_cast<uint8_t>(r), static_cast<uint8_t>(r * 3));
  save_sb16_paras(sb16paras);
  for (int n = 0; n < 24; n++) EXPECT_EQ(sb16paras[n], static_cast<uint8_t>((0x30 + n) * 3)) << n;
  // One below the first register: each select must be exactly one higher, so ending at 0x47 means
  // 24 selects from 0x30 with no gaps. Data writes fail the port check.
  int selected = 0x2F;
  for (const PortAccess& a : log) {
    if (a.is_write) {
      ASSERT_EQ(a.port, base + 4);
      EXPECT_EQ(a.value, selected + 1);
      selected = a.value;
    }
  }
  EXPECT_EQ(selected, 0x47);
}

TEST_F(MixerFixture, StartUpWritesComeInTheirOrder) {
  setup_sb16_paras();
  const std::vector<std::pair<int, int>> expected = {
      {0x3C, 0x00}, {0x3D, 0x19}, {0x3E, 0x19}, {0x43, 0x01}, {0x44, 0x00}, {0x45, 0x00},
      {0x46, 0xF0}, {0x47, 0xF0}, {0x34, 0xD0}, {0x35, 0xD0}, {0x30, 0xD0}, {0x31, 0xD0},
  };
  EXPECT_EQ(writes(), expected);
}

TEST_F(MixerFixture, StartUpLeavesTheOtherRegistersAlone) {
  machine::Sb16Mixer& mixer = m.sound_card()->mixer();
  save_sb16_paras(sb16paras);
  setup_sb16_paras();
  // The twelve of the 24 saved registers that start-up does not write; register 0x3F, for example,
  // is compared with sb16paras[15].
  for (int r : {0x32, 0x33, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3F, 0x40, 0x41, 0x42})
    EXPECT_EQ(mixer.read(static_cast<uint8_t>(r)), sb16paras[r - 0x30]) << std::hex << r;
}

TEST_F(MixerFixture, RestoreWritesAllSavedRegistersAscending) {
  machine::Sb16Mixer& mixer = m.sound_card()->mixer();
  save_sb16_paras(sb16paras);
  const std::vector<uint8_t> before(sb16paras, sb16paras + 24);
  setup_sb16_paras();
  // Start-up leaves 0x3A alone, so it is changed here to give the restore something to undo.
  mixerwrite(0x3A, 0xF8);
  mixerwrite(0x43, 0x00);
  // Drops the twelve start-up pairs and the two above; otherwise writes() would return 38 pairs
  // instead of 24.
  log.clear();
  restore_sb16_paras(sb16paras);
  const std::vector<std::pair<int, int>> w = writes();
  ASSERT_EQ(w.size(), 24u);
  for (int n = 0; n < 24; n++) {
    EXPECT_EQ(w[n].first, 0x30 + n);
    EXPECT_EQ(w[n].second, before[n]);
    EXPECT_EQ(mixer.read(static_cast<uint8_t>(0x30 + n)), before[n]);
  }
}

}  // namespace
