#include "machine/frontends/pcm_wav_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace machine {

namespace {

enum class Encoding { u8, s16, s24, s32, f32 };

struct Layout {
  Encoding encoding = Encoding::s16;
  int channels = 0;
  int rate_hz = 0;
  int bytes_per_sample = 0;
  int64_t data_offset = 0;
  int64_t data_bytes = 0;
};

uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool read_at(int fd, int64_t offset, uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The layout of a RIFF WAVE file of the kinds read here; false for anything
// else (RF64, compressed or unusual formats, a data chunk the file does not
// hold whole), which is left to libsndfile.
bool parse(int fd, int64_t file_bytes, Layout& l) {
  uint8_t riff[12];
  if (!read_at(fd, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return false;
  bool have_format = false;
  int64_t at = 12;
  while (at + 8 <= file_bytes) {
    uint8_t head[8];
    if (!read_at(fd, at, head, sizeof head)) return false;
    const int64_t size = u32(head + 4);
    const int64_t body = at + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16 || size > 64) return false;
      uint8_t f[64];
      if (!read_at(fd, body, f, static_cast<size_t>(size))) return false;
      uint16_t tag = u16(f);
      const int channels = u16(f + 2), bits = u16(f + 14), block = u16(f + 12);
      if (tag == 0xFFFE) {   // extensible: the subformat's tag, and the valid bits as many as stored
        if (size < 40 || u16(f + 18) != bits) return false;
        tag = u16(f + 24);
      }
      l.channels = channels;
      l.rate_hz = static_cast<int>(u32(f + 4));
      l.bytes_per_sample = bits / 8;
      if (tag == 1 && bits == 8) l.encoding = Encoding::u8;
      else if (tag == 1 && bits == 16) l.encoding = Encoding::s16;
      else if (tag == 1 && bits == 24) l.encoding = Encoding::s24;
      else if (tag == 1 && bits == 32) l.encoding = Encoding::s32;
      else if (tag == 3 && bits == 32) l.encoding = Encoding::f32;
      else return false;
      if (channels <= 0 || l.rate_hz <= 0 || block != channels * l.bytes_per_sample) return false;
      have_format = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      const int64_t frame = static_cast<int64_t>(l.channels) * l.bytes_per_sample;
      if (!have_format || size == 0 || body + size > file_bytes || size % frame != 0) return false;
      l.data_offset = body;
      l.data_bytes = size;
      return true;
    }
    at = body + size + (size & 1);
  }
  return false;
}

// 16-bit samples, the usual kind, built twice: with 256-bit vectors where
// the processor has them (the conversion and the scaling are exact either way).
__attribute__((target_clones("avx2", "default"))) void convert_s16(const uint8_t* in, size_t n, float* out) {
  for (size_t i = 0; i < n; ++i) {
    int16_t v;
    std::memcpy(&v, in + 2 * i, 2);
    out[i] = static_cast<float>(v) * (1.0f / 0x8000);
  }
}

class PcmWavSource : public AudioSource {
 public:
  PcmWavSource(int fd, const Layout& l, std::string path)
      : fd_(fd), l_(l), path_(std::move(path)), frame_bytes_(static_cast<size_t>(l.channels * l.bytes_per_sample)) {
    raw_.resize(block_bytes / frame_bytes_ * frame_bytes_);
    samples_.resize(raw_.size() / static_cast<size_t>(l.bytes_per_sample));
  }
  ~PcmWavSource() override { ::close(fd_); }

  double rate_hz() const override { return l_.rate_hz; }
  bool live() const override { return false; }
  bool ended() const override { return at_end_; }
  bool finite_only() const override { return l_.encoding != Encoding::f32; }
  const std::string& error() const override { return error_; }
  std::optional<int64_t> length_frames() const override { return frames(); }
  std::string describe() const override {
    char buf[128];
    std::snprintf(buf, sizeof buf, " (%d Hz, %d channel%s, %.1f s)", l_.rate_hz, l_.channels,
                  l_.channels == 1 ? "" : "s", static_cast<double>(frames()) / static_cast<double>(l_.rate_hz));
    return "audio file " + path_ + buf;
  }

  // The file is read a block at a time, and each read is served from the
  // block held (the card's input asks for a few thousand bytes at a time).
  size_t read(float* out, size_t max_frames) override {
    size_t done = 0;
    while (done < max_frames && !at_end_) {
      if (held_at_ == held_bytes_ && !read_block()) {
        at_end_ = true;
        break;
      }
      const size_t n = std::min(max_frames - done, (held_bytes_ - held_at_) / frame_bytes_);
      const uint8_t* raw = raw_.data() + held_at_;
      if (l_.channels == 1) {
        convert(raw, n, out + done);
      } else {
        convert(raw, n * static_cast<size_t>(l_.channels), samples_.data());
        mix_to_mono(samples_.data(), l_.channels, n, out + done);
      }
      held_at_ += n * frame_bytes_;
      read_bytes_ += static_cast<int64_t>(n * frame_bytes_);
      done += n;
      if (read_bytes_ == l_.data_bytes) at_end_ = true;
    }
    return done;
  }

 private:
  // Read in blocks of this many bytes (whole frames).
  static constexpr size_t block_bytes = 1 << 16;

  int64_t frames() const { return l_.data_bytes / static_cast<int64_t>(frame_bytes_); }

  // The next block of the data chunk into raw_; false when nothing more came.
  bool read_block() {
    const auto left = static_cast<size_t>(l_.data_bytes - read_bytes_);
    held_bytes_ = read_some(raw_.data(), std::min(raw_.size(), left));
    held_at_ = 0;
    return held_bytes_ > 0;
  }

  // Up to n bytes at the read point, whole frames only (the file holds them all).
  size_t read_some(uint8_t* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, buf + done, n - done, static_cast<off_t>(l_.data_offset + read_bytes_ + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        if (error_.empty()) fail(std::strerror(errno));
        break;
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return done - done % frame_bytes_;
  }

  void fail(const char* why) {
    char at[64];
    std::snprintf(at, sizeof at, " at %.3f s", static_cast<double>(read_bytes_ / static_cast<int64_t>(frame_bytes_)) /
                                                   static_cast<double>(l_.rate_hz));
    error_ = "cannot decode audio file " + path_ + at + ": " + why;
  }

  // n samples from little-endian bytes to floats, scaled as libsndfile scales them.
  void convert(const uint8_t* in, size_t n, float* out) const {
    switch (l_.encoding) {
      case Encoding::u8:
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<int>(in[i]) - 128) * (1.0f / 0x80);
        break;
      case Encoding::s16: convert_s16(in, n, out); break;
      case Encoding::s24:
        for (size_t i = 0; i < n; ++i) {
          const uint8_t* p = in + 3 * i;
          const auto v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                              static_cast<uint32_t>(p[2]) << 24);
          out[i] = static_cast<float>(v) * (1.0f / 2147483648.0f);
        }
        break;
      case Encoding::s32:
        for (size_t i = 0; i < n; ++i) {
          int32_t v;
          std::memcpy(&v, in + 4 * i, 4);
          out[i] = static_cast<float>(v) * (1.0f / 2147483648.0f);
        }
        break;
      case Encoding::f32: std::memcpy(out, in, 4 * n); break;
    }
  }

  int fd_;
  Layout l_;
  std::string path_;
  size_t frame_bytes_;
  std::vector<uint8_t> raw_;
  std::vector<float> samples_;   // all channels, before the mix
  int64_t read_bytes_ = 0;       // of the data chunk, given out
  size_t held_bytes_ = 0;        // of the block in raw_
  size_t held_at_ = 0;           // the first of them not given out yet
  bool at_end_ = false;
  std::string error_;
};

}  // namespace

void mix_to_mono(const float* in, int ch, size_t n, float* out) {
  if (ch == 1) {
    std::copy_n(in, n, out);
  } else if (ch == 2) {   // the common case, in a loop the compiler vectorises
    for (size_t i = 0; i < n; ++i) out[i] = (in[2 * i] + in[2 * i + 1]) * 0.5f;
  } else {
    const float scale = 1.0f / static_cast<float>(ch);
    for (size_t i = 0; i < n; ++i) {
      float sum = 0.0f;
      for (int c = 0; c < ch; ++c) sum += *in++;
      out[i] = sum * scale;
    }
  }
}

std::unique_ptr<AudioSource> open_pcm_wav(int fd, const std::string& path) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the samples are read as little-endian");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  Layout l;
  if (!parse(fd, st.st_size, l)) return nullptr;
  return std::make_unique<PcmWavSource>(fd, l, path);
}

}  // namespace machine
