#pragma once
// The files one run touches, checked together before anything starts: every
// output can be made, and no output is a file the run reads or keeps (its
// inputs, the program's station and message files) or another output. Paths
// are compared as they resolve (symbolic links followed, "." and ".."
// removed), also for files that do not exist yet, and by device and inode
// where they exist (hard links).
#include <string>
#include <vector>

#include "app/options.h"

namespace app {

// A file by the name the user gave, and what it is in messages ("report").
// `hourly`: the output also writes the files of later hours beside it
// (t.png, then t-2.png, t-3.png, ...), as the tape does.
struct NamedFile {
  std::string path;
  std::string what;
  bool hourly = false;
};

struct RunFiles {
  std::vector<NamedFile> outputs;   // written by the run
  std::vector<NamedFile> kept;      // read or kept by the run: never written by an output
  // Folders where the program keeps its station file and finds its message
  // files: no output may be a file there that the program would take for one
  // of them (by its DOS name, in any case), whether it exists yet or not.
  std::vector<std::string> program_folders;
};

// False with a one-line reason for the first output that cannot be written
// or is one of the other files.
bool check_run_files(const RunFiles& files, std::string& error);

// The files of a run with these options: its outputs (report, snapshot,
// tape, WAV, timing log, and each snapshot line of the key script), its
// inputs (recording, key script) and the program's folder.
RunFiles run_files(const Options& options, const std::vector<std::string>& script_snapshots);

}  // namespace app
