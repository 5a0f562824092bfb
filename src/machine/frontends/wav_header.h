#pragma once
// The header of a mono 16-bit PCM WAV file that can grow past 4 GiB.
//
// While the file's RIFF size fits in 32 bits it is a plain RIFF WAVE file with
// the PCM format tag (1) and a 16-byte fmt chunk, which every WAV reader takes:
//
//    0 "RIFF" <file size - 8> "WAVE"
//   12 "JUNK" 28 zero bytes          room kept for the ds64 chunk
//   48 "fmt " 16  tag 1, 1 channel, rate, bytes/s, block 2, 16 bits
//   72 "data" <data size>
//   80 samples
//
// Beyond that the same 80 bytes become an RF64 header (the 64-bit sizes in a
// ds64 chunk where the JUNK chunk was, the 32-bit fields 0xFFFFFFFF), so the
// samples never move and the sizes never wrap.
#include <array>
#include <cstddef>
#include <cstdint>

namespace machine {

constexpr uint64_t wav_riff_size_max = 0xFFFFFFFFu;   // the 32-bit RIFF size field's limit
constexpr size_t wav_header_bytes = 80;

// The header for data_bytes of samples. riff_size_max: the largest RIFF size
// written as a plain RIFF file (smaller in tests, to see the switch to RF64).
std::array<uint8_t, wav_header_bytes> wav_header(int rate_hz, uint64_t data_bytes,
                                                 uint64_t riff_size_max = wav_riff_size_max);

}  // namespace machine
