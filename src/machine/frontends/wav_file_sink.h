#pragma once
// Audio output into a WAV file: 16-bit PCM, mono, at a chosen rate.
//
// The file is written as the run goes, its header brought up to date every
// second of audio, so that a run that is killed leaves a valid file short of at
// most that second. Below 4 GiB it is a plain RIFF WAVE file with the PCM
// format tag; past that its header becomes RF64, whose 64-bit sizes do not
// wrap (wav_header.h). Samples beyond full scale are clipped.
//
// An existing file is not touched before the run has started: the audio goes to
// a temporary file beside the target, renamed onto it at the first write of
// audio or at finish(), whichever comes first. A sink destroyed before either
// removes its temporary file. A device (/dev/null) is written in place; a pipe,
// which cannot take the header's updates, is refused.
#include <memory>
#include <string>

#include "machine/core/audio_io.h"
#include "machine/frontends/wav_header.h"

namespace machine {

// nullptr and a one-line reason in error when the file cannot be created.
// riff_size_max: where the header turns to RF64 (lowered only by tests).
std::unique_ptr<AudioSink> create_wav_file_sink(const std::string& path, int rate_hz, std::string& error,
                                                uint64_t riff_size_max = wav_riff_size_max);

}  // namespace machine
