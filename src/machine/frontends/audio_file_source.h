#pragma once
// Audio input from a file (WAV, FLAC and whatever else libsndfile reads), any
// rate, mono or stereo mixed to mono. A plain PCM or float WAV file is read by
// its own reader (pcm_wav_source.h), the rest through libsndfile.
#include <functional>
#include <memory>
#include <string>

#include "machine/core/audio_io.h"

namespace machine {

// nullptr and a one-line reason in error when the file cannot be read or decoded.
// A decoding error later in the file ends it early and is kept as the source's
// error(). A FIFO is opened only when something writes into it; before that
// wait, notice is given the line "waiting for a writer on the FIFO NAME" (by
// default it goes to stderr).
std::unique_ptr<AudioSource> open_audio_file(const std::string& path, std::string& error,
                                             const std::function<void(const std::string&)>& notice = {});

}  // namespace machine
