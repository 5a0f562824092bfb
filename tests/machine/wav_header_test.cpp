// The WAV header: a plain RIFF WAVE file with the PCM format tag and a 16-byte
// fmt chunk while the RIFF size fits its 32-bit field, RF64 beyond, in the
// same 80 bytes.
#include "machine/frontends/wav_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using machine::wav_header;
using machine::wav_header_bytes;

uint32_t u32_at(const std::array<uint8_t, wav_header_bytes>& h, size_t at) {
  return uint32_t{h[at]} | uint32_t{h[at + 1]} << 8 | uint32_t{h[at + 2]} << 16 | uint32_t{h[at + 3]} << 24;
}
uint64_t u64_at(const std::array<uint8_t, wav_header_bytes>& h, size_t at) {
  return uint64_t{u32_at(h, at)} | uint64_t{u32_at(h, at + 4)} << 32;
}
uint16_t u16_at(const std::array<uint8_t, wav_header_bytes>& h, size_t at) {
  return static_cast<uint16_t>(h[at] | h[at + 1] << 8);
}
std::string tag_at(const std::array<uint8_t, wav_header_bytes>& h, size_t at) {
  return std::string(reinterpret_cast<const char*>(h.data() + at), 4);
}

TEST(WavHeader, APlainRiffWaveFileWithThePcmTagUpTo4GiB) {
  struct Case {
    int rate_hz;
    uint64_t data_bytes;
  };
  // The last whole frames that fit: a RIFF size (72 + data) of 0xFFFFFFFE.
  const Case cases[] = {{48000, 0}, {8000, 2}, {44100, 123456}, {48000, 0xFFFFFFFEull - 72}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_bytes);
    const auto h = wav_header(c.rate_hz, c.data_bytes);
    EXPECT_EQ(tag_at(h, 0), "RIFF");
    EXPECT_EQ(u32_at(h, 4), 72 + c.data_bytes);
    EXPECT_EQ(tag_at(h, 8), "WAVE");
    EXPECT_EQ(tag_at(h, 12), "JUNK");
    EXPECT_EQ(u32_at(h, 16), 28u);
    for (size_t i = 20; i < 48; ++i) EXPECT_EQ(h[i], 0) << "byte " << i;
    EXPECT_EQ(tag_at(h, 48), "fmt ");
    EXPECT_EQ(u32_at(h, 52), 16u) << "a 16-byte fmt chunk";
    EXPECT_EQ(u16_at(h, 56), 1) << "WAVE_FORMAT_PCM";
    EXPECT_EQ(u16_at(h, 58), 1) << "mono";
    EXPECT_EQ(u32_at(h, 60), static_cast<uint32_t>(c.rate_hz));
    EXPECT_EQ(u32_at(h, 64), static_cast<uint32_t>(2 * c.rate_hz)) << "bytes a second";
    EXPECT_EQ(u16_at(h, 68), 2) << "bytes a frame";
    EXPECT_EQ(u16_at(h, 70), 16) << "bits a sample";
    EXPECT_EQ(tag_at(h, 72), "data");
    EXPECT_EQ(u32_at(h, 76), c.data_bytes);
  }
}

TEST(WavHeader, RF64OnceTheRiffSizeNoLongerFits) {
  struct Case {
    uint64_t data_bytes;
    uint64_t riff_size_max;
  };
  const Case cases[] = {
      {0x100000000ull - 72, machine::wav_riff_size_max},      // the next frame: a RIFF size of 4 GiB
      {uint64_t{10} << 40, machine::wav_riff_size_max},        // 10 TiB
      {1002, 1000},                                           // a lowered limit, as the sink's tests use
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_bytes);
    const auto h = wav_header(48000, c.data_bytes, c.riff_size_max);
    EXPECT_EQ(tag_at(h, 0), "RF64");
    EXPECT_EQ(u32_at(h, 4), 0xFFFFFFFFu);
    EXPECT_EQ(tag_at(h, 8), "WAVE");
    EXPECT_EQ(tag_at(h, 12), "ds64") << "where the JUNK chunk was";
    EXPECT_EQ(u32_at(h, 16), 28u);
    EXPECT_EQ(u64_at(h, 20), 72 + c.data_bytes) << "RIFF size";
    EXPECT_EQ(u64_at(h, 28), c.data_bytes) << "data size";
    EXPECT_EQ(u64_at(h, 36), c.data_bytes / 2) << "sample count";
    EXPECT_EQ(u32_at(h, 44), 0u) << "table length";
    EXPECT_EQ(tag_at(h, 48), "fmt ");
    EXPECT_EQ(u16_at(h, 56), 1) << "still WAVE_FORMAT_PCM";
    EXPECT_EQ(tag_at(h, 72), "data");
    EXPECT_EQ(u32_at(h, 76), 0xFFFFFFFFu);
  }
}

}  // namespace
