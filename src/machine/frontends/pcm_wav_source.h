#pragma once
// A plain WAV file read by itself: integer PCM of 8, 16, 24 or 32 bits or
// 32-bit float, any number of channels mixed to mono, its data read in large
// blocks and converted here. It gives the same samples as libsndfile
// (normalised to full scale 1, as libsndfile scales them), without that
// library's cost per sample, which at 44.1 kHz is a good share of a fast decode.
#include <memory>
#include <string>

#include "machine/core/audio_io.h"

namespace machine {

// Takes the open regular file fd (which it closes) when it is such a file
// with a data chunk that the file holds whole; otherwise returns nullptr and
// leaves fd as it was, at its start, for another reader.
std::unique_ptr<AudioSource> open_pcm_wav(int fd, const std::string& path);

// n frames of ch channels to mono, as the file readers mix them: the channels
// summed in order, then halved for two or divided by their number (n * ch samples at in).
void mix_to_mono(const float* in, int ch, size_t n, float* out);

}  // namespace machine
