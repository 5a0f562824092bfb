/*
 * Lays out the 80 header bytes in order through a small cursor, choosing between a plain RIFF and
 * an RF64 start by the total size. Both starts take 48 bytes, so the fmt and data chunks after
 * them are written by shared code.
 */
#include "machine/frontends/wav_header.h"

#include <cstring>

namespace machine {

namespace {

constexpr uint16_t format_pcm = 1;
constexpr uint16_t channels = 1;
constexpr uint16_t bits_per_sample = 16;
constexpr uint16_t block_bytes = channels * bits_per_sample / 8;
constexpr uint32_t ds64_bytes = 28;   // RIFF size, data size and sample count (64 bits each), table length 0
constexpr uint32_t fmt_bytes = 16;
constexpr uint32_t size_in_ds64 = 0xFFFFFFFFu;   // a 32-bit size field of an RF64 file

// Nothing checks the cursor against the array's end: the fields written must add up to
// wav_header_bytes.
class Writer {
 public:
  explicit Writer(std::array<uint8_t, wav_header_bytes>& out) : out_(out) {}
  // The array of five is a four-letter literal with its terminating zero, which is not written.
  void tag(const char (&four)[5]) { put(four, 4); }
  void u16(uint16_t v) { little_endian(v, 2); }
  void u32(uint32_t v) { little_endian(v, 4); }
  void u64(uint64_t v) { little_endian(v, 8); }

 private:
  void put(const char* bytes, size_t n) {
    std::memcpy(out_.data() + at_, bytes, n);
    at_ += n;
  }
  void little_endian(uint64_t v, size_t n) {
    // Lowest byte first, whatever the host's order: 0x1234 in two bytes becomes 34 12.
    for (size_t i = 0; i < n; ++i) out_[at_++] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::array<uint8_t, wav_header_bytes>& out_;
  size_t at_ = 0;
};

}  // namespace

std::array<uint8_t, wav_header_bytes> wav_header(int rate_hz, uint64_t data_bytes, uint64_t riff_size_max) {
  std::array<uint8_t, wav_header_bytes> header{};
  Writer w(header);
  // The RIFF size leaves out the tag and the size field itself, so an empty file has 72.
  const uint64_t riff_size = wav_header_bytes - 8 + data_bytes;
  const bool rf64 = riff_size > riff_size_max;
  const uint32_t rate = static_cast<uint32_t>(rate_hz);
  if (rf64) {
    w.tag("RF64");
    w.u32(size_in_ds64);
    w.tag("WAVE");
    w.tag("ds64");
    w.u32(ds64_bytes);
    w.u64(riff_size);
    w.u64(data_bytes);
    w.u64(data_bytes / block_bytes);   // the sample count, as a fact chunk would hold it
    w.u32(0);                          // no table of other chunks' sizes
  } else {
    w.tag("RIFF");
    w.u32(static_cast<uint32_t>(riff_size));
    w.tag("WAVE");
    // A placeholder as long as the ds64 chunk; readers skip chunks tagged JUNK.
    w.tag("JUNK");
    w.u32(ds64_bytes);
    w.u64(0);
    w.u64(0);
    w.u64(0);
    w.u32(0);
  }
  w.tag("fmt ");
  w.u32(fmt_bytes);
  w.u16(format_pcm);
  w.u16(channels);
  w.u32(rate);
  w.u32(rate * block_bytes);
  w.u16(block_bytes);
  w.u16(bits_per_sample);
  w.tag("data");
  // The plain case fits 32 bits because riff_size, 72 larger, did not exceed the limit.
  w.u32(rf64 ? size_in_ds64 : static_cast<uint32_t>(data_bytes));
  return header;
}

}  // namespace machine
