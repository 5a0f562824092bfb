#include "app/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/output_files.h"
#include "machine/frontends/tape_recorder.h"
#include "machine/services/dos_files.h"

namespace app {

namespace {
namespace fs = std::filesystem;

constexpr const char* station_file_name = "CALLSIGN.TXT";
constexpr const char* message_file_pattern = "*.MSG";
constexpr int link_depth_max = 40;   // as the kernel's own limit on links in a path

// Where a name leads: its absolute path with links followed, and for a file
// that exists, its device and inode. A file that does not exist yet is the
// folder's resolved path joined with the name.
struct Place {
  std::string path;
  bool exists = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
};

std::string lexical(const fs::path& p) {
  std::error_code ec;
  return fs::absolute(p, ec).lexically_normal().string();
}

fs::path folder_named_in(const std::string& path) {
  const fs::path p(path);
  return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

// The folder a name is in, resolved (links followed).
std::string resolve_folder_of(const std::string& path) {
  const fs::path folder = folder_named_in(path);
  char resolved[PATH_MAX];
  return ::realpath(folder.c_str(), resolved) ? std::string(resolved) : lexical(folder);
}

std::string resolve(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  const fs::path name = fs::path(path).filename();
  if (name.empty() || name == "." || name == "..") return lexical(path);
  return (fs::path(resolve_folder_of(path)) / name).string();
}

Place place_at(const std::string& path) {
  Place place;
  place.path = resolve(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    place.exists = true;
    place.regular = S_ISREG(st.st_mode);
    place.device = st.st_dev;
    place.inode = st.st_ino;
  }
  return place;
}

// The places a name may lead a writer to: where it resolves, and for a
// symbolic link that points nowhere yet, also the file a writer that follows
// links would make.
std::vector<Place> places_of(const std::string& path) {
  std::vector<Place> places{place_at(path)};
  std::string at = path;
  for (int depth = 0; depth < link_depth_max && !places.front().exists; ++depth) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    target[n] = '\0';
    const fs::path t(target);
    at = t.is_absolute() ? t.string() : (folder_named_in(at) / t).string();
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {   // the end of the chain: a file to be made
      places.push_back(place_at(at));
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
  }
  return places;
}

// A device, a terminal or a pipe is written in place: naming it twice
// destroys nothing.
bool same_place(const Place& a, const Place& b) {
  if (a.exists && b.exists) return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
  return a.path == b.path;
}

std::string folder_of(const std::string& resolved) { return fs::path(resolved).parent_path().string(); }
std::string name_of(const std::string& resolved) { return fs::path(resolved).filename().string(); }

// The later hours' files of an hourly output: the name with "-N" (N from 2)
// before its ".png", in the folder of the name as given.
struct HourlyNames {
  std::string folder, prefix, suffix;
  bool matches(const Place& place) const {
    if (folder_of(place.path) != folder) return false;
    const std::string name = name_of(place.path);
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      return false;
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (number[0] == '0' || number.find_first_not_of("0123456789") != std::string::npos) return false;
    return number.size() > 1 || number[0] >= '2';
  }
};

HourlyNames hourly_names(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const std::string second = machine::tape_file_for_hour(name, 1);   // the name with "-2" in it
  const size_t at = second.rfind("-2");
  HourlyNames names;
  names.folder = resolve_folder_of(path);
  names.prefix = second.substr(0, at + 1);
  names.suffix = second.substr(at + 2);
  return names;
}

// One file of the check with everywhere it may lead.
struct Entry {
  const NamedFile* file;
  std::vector<Place> places;           // the file itself
  std::vector<Place> later_places;     // an hourly output's later files that exist
  std::optional<HourlyNames> hourly;   // an hourly output's later files, existing or not
};

Entry entry_for(const NamedFile& file) {
  Entry e{&file, places_of(file.path), {}, std::nullopt};
  if (!file.hourly) return e;
  e.hourly = hourly_names(file.path);
  std::error_code ec;
  for (fs::directory_iterator it(e.hourly->folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = (fs::path(e.hourly->folder) / it->path().filename()).string();
    if (e.hourly->matches(Place{path}))
      for (const Place& p : places_of(path)) e.later_places.push_back(p);
  }
  return e;
}

bool any_same(const std::vector<Place>& a, const std::vector<Place>& b) {
  for (const Place& pa : a)
    for (const Place& pb : b)
      if (same_place(pa, pb)) return true;
  return false;
}

bool any_later_hour(const Entry& hourly, const std::vector<Place>& places) {
  if (!hourly.hourly) return false;
  for (const Place& p : places)
    if (hourly.hourly->matches(p)) return true;
  return any_same(hourly.later_places, places);
}

enum class Overlap { none, itself, later_hour_of_a, later_hour_of_b };

Overlap overlap(const Entry& a, const Entry& b) {
  if (any_same(a.places, b.places)) return Overlap::itself;
  if (any_later_hour(a, b.places)) return Overlap::later_hour_of_a;
  if (any_later_hour(b, a.places)) return Overlap::later_hour_of_b;
  return Overlap::none;
}

std::string named(const NamedFile& f) { return "the " + f.what + " " + f.path; }

// The program's own file that a name in its folder stands for, as DOS sees
// it: "station file", "message file", or empty.
std::string program_file_kind(const std::string& host_name) {
  const auto dos_name = machine::DosFiles::short_name(host_name);
  if (!dos_name) return {};
  if (*dos_name == station_file_name) return "station file";
  if (machine::DosFiles::matches(message_file_pattern, *dos_name)) return "message file";
  return {};
}

// The station file and message files already in a program folder, as the
// program would find them (through links, in any case), and a station file
// by that name that is a link to a file still to be made.
std::vector<NamedFile> program_files_in(const std::string& folder) {
  std::vector<NamedFile> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string kind = program_file_kind(name);
    if (kind.empty()) continue;
    std::error_code type_ec;
    const bool regular = it->is_regular_file(type_ec) && !type_ec;
    if (regular || (kind == "station file" && it->is_symlink(type_ec)))
      found.push_back({it->path().string(), "program's " + kind, false});
  }
  return found;
}

}  // namespace

bool check_run_files(const RunFiles& files, std::string& error) {
  std::vector<NamedFile> kept = files.kept;
  for (const std::string& folder : files.program_folders)
    for (NamedFile& f : program_files_in(folder)) kept.push_back(std::move(f));

  std::vector<Entry> outputs, kept_entries;
  for (const NamedFile& f : files.outputs) {
    if (!check_output_path(f.path, f.what.c_str(), error)) return false;
    outputs.push_back(entry_for(f));
  }
  for (const NamedFile& f : kept) kept_entries.push_back(entry_for(f));

  for (size_t i = 0; i < outputs.size(); ++i) {
    const Entry& out = outputs[i];
    for (const Entry& k : kept_entries) {
      switch (overlap(out, k)) {
        case Overlap::none: continue;
        case Overlap::itself:
          error = named(*out.file) + " is " + named(*k.file) + ": refusing to overwrite it";
          return false;
        case Overlap::later_hour_of_a:
        case Overlap::later_hour_of_b:   // a kept file is never hourly
          error = named(*k.file) + " is a later hour's file of " + named(*out.file) + ": refusing to overwrite it";
          return false;
      }
    }
    for (const std::string& folder : files.program_folders) {
      const std::string resolved_folder = resolve(folder);
      for (const Place& p : out.places) {   // an hour's name never has the form of a DOS name
        const std::string kind = program_file_kind(name_of(p.path));
        if (kind.empty() || folder_of(p.path) != resolved_folder) continue;
        error = named(*out.file) + " would be taken by the program for its " + kind + " " +
                *machine::DosFiles::short_name(name_of(p.path)) + " in " + resolved_folder + ": refusing to write it";
        return false;
      }
    }
    for (size_t j = 0; j < i; ++j) {
      const Entry& earlier = outputs[j];
      switch (overlap(out, earlier)) {
        case Overlap::none: continue;
        case Overlap::itself:
          error = out.file->path == earlier.file->path
                      ? "the " + out.file->what + " and the " + earlier.file->what + " are both " + out.file->path
                      : named(*out.file) + " and " + named(*earlier.file) + " are the same file";
          return false;
        case Overlap::later_hour_of_a:
          error = named(*earlier.file) + " is a later hour's file of " + named(*out.file);
          return false;
        case Overlap::later_hour_of_b:
          error = named(*out.file) + " is a later hour's file of " + named(*earlier.file);
          return false;
      }
    }
  }
  return true;
}

RunFiles run_files(const Options& o, const std::vector<std::string>& script_snapshots) {
  RunFiles files;
  if (!o.report_file.empty()) files.outputs.push_back({o.report_file, "report"});
  if (!o.snapshot_file.empty()) files.outputs.push_back({o.snapshot_file, "snapshot"});
  if (!o.tape_file.empty()) files.outputs.push_back({o.tape_file, "tape", true});
  if (!o.text_file.empty()) files.outputs.push_back({o.text_file, "text"});
  if (o.audio_out.kind == AudioEndpoint::Kind::file) files.outputs.push_back({o.audio_out.name, "audio output"});
  if (!o.timing_log_file.empty()) files.outputs.push_back({o.timing_log_file, "timing log"});
  // A script may take the same snapshot again (the file is replaced, as it would be by hand).
  std::vector<std::string> seen;
  for (const std::string& path : script_snapshots) {
    const std::string at = resolve(path);
    if (std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
    seen.push_back(at);
    files.outputs.push_back({path, "key script's snapshot"});
  }
  if (o.audio_in.kind == AudioEndpoint::Kind::file) files.kept.push_back({o.audio_in.name, "audio input"});
  if (!o.keys_file.empty()) files.kept.push_back({o.keys_file, "key script"});
  files.program_folders.push_back(o.board.dos_directory);
  return files;
}

}  // namespace app
