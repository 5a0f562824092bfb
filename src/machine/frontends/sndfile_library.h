#pragma once
// libsndfile, opened when a file that is not a plain WAV is first read
// (pcm_wav_source.h reads those): the library and its codecs (FLAC, Ogg,
// Vorbis, Opus, MPEG) are not loaded by a run that never needs them.
#include <sndfile.h>

#include <string>

namespace machine {

// The library's functions that the file reader calls.
struct SndfileLibrary {
  SNDFILE* (*open_fd)(int fd, int mode, SF_INFO* info, int close_desc);
  sf_count_t (*readf_float)(SNDFILE* file, float* ptr, sf_count_t frames);
  int (*command)(SNDFILE* file, int command, void* data, int datasize);
  int (*error)(SNDFILE* file);
  const char* (*strerror)(SNDFILE* file);
  int (*close)(SNDFILE* file);
};

// nullptr with a one-line reason in error when the library cannot be opened.
const SndfileLibrary* sndfile_library(std::string& error);

}  // namespace machine
