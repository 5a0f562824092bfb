#pragma once
// Audio output into a WAV file (libsndfile): 16-bit PCM, mono, at a chosen rate.
//
// The file is written as the run goes, its header brought up to date every
// second of audio, so that a run that is killed leaves a valid file short of at
// most that second. It is RF64 with libsndfile's automatic downgrade: a file
// that stays below 4 GiB is closed as a RIFF WAVE file (with the extensible
// format tag), a longer one stays RF64, whose 64-bit sizes do not wrap.
//
// An existing file is not touched before the run has started: the audio goes to
// a temporary file beside the target, renamed onto it at the first write of
// audio or at finish(), whichever comes first. A sink destroyed before either
// removes its temporary file. A target that exists and is not a regular file (a
// device, a FIFO) is written in place.
#include <memory>
#include <string>

#include "machine/core/audio_io.h"

namespace machine {

// nullptr and a one-line reason in error when the file cannot be created.
std::unique_ptr<AudioSink> create_wav_file_sink(const std::string& path, int rate_hz, std::string& error);

}  // namespace machine
