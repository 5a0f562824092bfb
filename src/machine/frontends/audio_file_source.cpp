#include "machine/frontends/audio_file_source.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "machine/frontends/library_messages.h"
#include "machine/frontends/pcm_wav_source.h"
#include "machine/frontends/sndfile_library.h"

namespace machine {

namespace {

// MPEG audio (an .mp3, or MPEG inside a WAV) is decoded by a library that
// writes each complaint about a damaged frame to stderr: a damaged file gives
// thousands of lines. Its reads are made with stderr pointed away.
bool decodes_mpeg(const SF_INFO& info) {
  const int sub = info.format & SF_FORMAT_SUBMASK;
  return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || sub == SF_FORMAT_MPEG_LAYER_I ||
         sub == SF_FORMAT_MPEG_LAYER_II || sub == SF_FORMAT_MPEG_LAYER_III;
}

// One line, without libsndfile's trailing newline or full stop.
std::string one_line(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

// Streams a file through libsndfile in blocks, mixing all channels to mono.
class AudioFileSource : public AudioSource {
 public:
  AudioFileSource(const SndfileLibrary& sf, SNDFILE* file, const SF_INFO& info, std::string path)
      : sf_(sf), file_(file), info_(info), path_(std::move(path)), noisy_decoder_(decodes_mpeg(info)) {
    sf_.command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    interleaved_.resize(static_cast<size_t>(block_frames) * static_cast<size_t>(info_.channels));
  }
  ~AudioFileSource() override { sf_.close(file_); }

  // Decodes the first block now, so that a file whose data cannot be decoded
  // is refused at open time rather than read as silence.
  bool prime(std::string& error) {
    fill();
    if (!error_.empty()) {
      error = error_;
      return false;
    }
    return true;
  }

  double rate_hz() const override { return static_cast<double>(info_.samplerate); }

  size_t read(float* out, size_t max_frames) override {
    size_t done = 0;
    // First what the priming read left over, then straight from the decoder.
    if (pos_ < mono_.size()) {
      done = std::min(max_frames, mono_.size() - pos_);
      std::copy_n(mono_.data() + pos_, done, out);
      pos_ += done;
    }
    while (done < max_frames && !at_end_) done += decode(out + done, max_frames - done);
    return done;
  }

  bool ended() const override { return at_end_ && pos_ == mono_.size(); }
  bool live() const override { return false; }
  const std::string& error() const override { return error_; }
  // A stream (a pipe, a FIFO) that cannot seek may not know its length.
  std::optional<int64_t> length_frames() const override {
    if (!info_.seekable || info_.frames <= 0 || info_.frames >= SF_COUNT_MAX) return std::nullopt;
    return static_cast<int64_t>(info_.frames);
  }

  std::string describe() const override {
    char buf[128];
    std::snprintf(buf, sizeof buf, " (%d Hz, %d channel%s, %.1f s)", info_.samplerate, info_.channels,
                  info_.channels == 1 ? "" : "s",
                  static_cast<double>(info_.frames) / static_cast<double>(info_.samplerate));
    return "audio file " + path_ + buf;
  }

 private:
  static constexpr sf_count_t block_frames = 4096;

  // The first block, kept for read().
  void fill() {
    mono_.resize(static_cast<size_t>(block_frames));
    mono_.resize(decode(mono_.data(), mono_.size()));
    pos_ = 0;
  }

  // Decodes up to max_frames frames into out, mixed to mono. A short read is
  // the end of the file, or a decoding error part-way through it (a cut or
  // damaged FLAC), which is kept as error_.
  size_t decode(float* out, size_t max_frames) {
    const int ch = info_.channels;
    const sf_count_t want = std::min<sf_count_t>(static_cast<sf_count_t>(max_frames), block_frames);
    std::optional<QuietLibraryCalls> quiet;
    if (noisy_decoder_) quiet.emplace();
    const sf_count_t got = sf_.readf_float(file_, ch == 1 ? out : interleaved_.data(), want);
    quiet.reset();
    if (got > 0) frames_decoded_ += got;
    if (got < want) {
      at_end_ = true;
      if (sf_.error(file_) != SF_ERR_NO_ERROR && error_.empty()) {
        char at[64];
        std::snprintf(at, sizeof at, " at %.3f s",
                      static_cast<double>(frames_decoded_) / static_cast<double>(info_.samplerate));
        error_ = "cannot decode audio file " + path_ + at + ": " + one_line(sf_.strerror(file_));
      }
    }
    if (got <= 0) return 0;
    if (ch > 1) mix_to_mono(interleaved_.data(), ch, static_cast<size_t>(got), out);
    return static_cast<size_t>(got);
  }

  const SndfileLibrary& sf_;
  SNDFILE* file_;
  SF_INFO info_;
  std::string path_;
  bool noisy_decoder_;   // the MPEG decoder prints its complaints itself
  std::vector<float> interleaved_;
  std::vector<float> mono_;
  size_t pos_ = 0;
  sf_count_t frames_decoded_ = 0;
  bool at_end_ = false;
  std::string error_;
};

void print_notice(const std::string& line) { std::fprintf(stderr, "feldhell: %s\n", line.c_str()); }

}  // namespace

std::unique_ptr<AudioSource> open_audio_file(const std::string& path, std::string& error,
                                             const std::function<void(const std::string&)>& notice) {
  if (path.empty()) {
    error = "no audio file name given";
    return nullptr;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot open audio file " + path + ": " + one_line(std::strerror(errno));
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "cannot read audio file " + path + ": it is a directory";
    return nullptr;
  }
  // Opening a FIFO waits until something opens it for writing: say so first.
  if (S_ISFIFO(st.st_mode)) (notice ? notice : print_notice)("waiting for a writer on the FIFO " + path);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = "cannot open audio file " + path + ": " + one_line(std::strerror(errno));
    return nullptr;
  }
  // A plain WAV file is read by itself; anything else through libsndfile.
  if (auto wav = open_pcm_wav(fd, path)) return wav;
  std::string why;
  const SndfileLibrary* sf = sndfile_library(why);
  if (!sf) {
    ::close(fd);
    error = "cannot read audio file " + path + ": " + why;
    return nullptr;
  }
  SF_INFO info{};
  SNDFILE* file = nullptr;
  {
    QuietLibraryCalls quiet;   // probing the formats may wake the MPEG decoder
    file = sf->open_fd(fd, SFM_READ, &info, SF_TRUE);   // closes fd, also when it fails
  }
  if (!file) {
    error = "cannot read audio file " + path + ": " + one_line(sf->strerror(nullptr));
    return nullptr;
  }
  if (info.samplerate <= 0 || info.channels <= 0) {
    sf->close(file);
    error = "cannot read audio file " + path + ": no sample rate or no channels";
    return nullptr;
  }
  auto source = std::make_unique<AudioFileSource>(*sf, file, info, path);
  if (!source->prime(error)) return nullptr;
  return source;
}

}  // namespace machine
