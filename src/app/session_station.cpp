// The station the program finds at start: the callsign given with
// --callsign written into its station file, and, for a run in which no key
// can come, a private folder with a station file of its own whenever the
// program's station step would wait at the callsign prompt. What the user
// should know about the station is said on stderr, one line each.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>


#include "app/messages.h"
#include "app/private_folder.h"
#include "app/session.h"
#include "machine/services/dos_files.h"
#include "shell/station.h"

namespace app {

namespace {

constexpr const char* station_name = "CALLSIGN.TXT";
// The station of a run in a private folder: a listener's call (the run can
// never transmit: no key can open the transmit screen) and the user's port word.
constexpr const char* private_callsign = "Q9SWL";
constexpr const char* no_port_word = "NONE";
// The longest words the program keeps; one more is read to see a longer word.
constexpr size_t callsign_chars = 9;
constexpr size_t port_word_chars = 4;

// The station file as the program's station step will find it.
struct StationFile {
  enum class State { missing, unreadable, unset, refused, set };
  State state = State::missing;
  std::string callsign;                // as read, upper-cased
  std::string port_word = no_port_word;   // as the program takes it
};

StationFile read_station(machine::DosFiles& files) {
  StationFile found;
  if (!files.exists(station_name)) return found;
  machine::DosStream* in = files.open(station_name, "rt");
  if (in == nullptr) {
    found.state = StationFile::State::unreadable;
    return found;
  }
  const auto call = in->read_word(callsign_chars + 1);
  const auto port = in->read_word(port_word_chars + 1);
  files.close(in);
  found.state = StationFile::State::unset;
  if (call) {
    std::string word = *call;
    upcase(word.data());
    found.callsign = word;
    if (word != "X") found.state = goodcall(word.c_str()) ? StationFile::State::set : StationFile::State::refused;
  }
  if (port) {
    std::string word = *port;
    upcase(word.data());
    if (word.size() <= port_word_chars) found.port_word = word;
  }
  return found;
}

bool write_station(machine::DosFiles& files, const std::string& callsign, const std::string& port_word) {
  machine::DosStream* out = files.open(station_name, "wt");
  if (out == nullptr) return false;
  out->write(callsign + "\n" + port_word + "\n");
  return files.close(out) == 0;
}

// A word from a file, fit for one line of stderr.
std::string printable(const std::string& word) {
  std::string out;
  for (char c : word) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  return out;
}


// Why the station step would wait for a key, in a few words.
std::string unset_reason(const StationFile& found, const std::string& path, const std::string& where) {
  switch (found.state) {
    case StationFile::State::missing:
      return "there is no station file " + std::string(station_name) + " in " + where;
    case StationFile::State::unset:
      return path + " holds none";
    case StationFile::State::refused:
      return path + " holds '" + printable(found.callsign) + (found.callsign.size() > callsign_chars ? "...'" : "'") +
             ", not 1 to 9 letters, digits or '/'";
    default:
      return "";
  }
}

// The program in a private folder whose station file is set, for a run in
// which nothing could answer the callsign prompt: nothing is left in the
// user's folder either.
bool use_private_folder(Session& session, const StationFile& found, std::string& error) {
  std::string why;
  session.station_folder = PrivateFolder::make("feldhell", why);
  if (!session.station_folder) {
    error = "cannot make a folder for the program: " + why;
    return false;
  }
  machine::DosFiles private_files(session.station_folder->path());
  if (!write_station(private_files, private_callsign, found.port_word)) {
    error = "cannot write a station file in " + session.station_folder->path();
    return false;
  }
  session.options.board.dos_directory = session.station_folder->path();
  return true;
}

// A serial device given for a port that the station file does not key.
void say_unkeyed_ports(const Options& o, const StationFile& found, const std::string& path) {
  const int16_t keyed = portword(found.port_word.c_str());
  for (int number = 1; number <= 2; ++number) {
    if (o.com_device[number - 1].empty() || keyed == number - 1) continue;
    const std::string com = "COM" + std::to_string(number);
    say("--com" + std::to_string(number) + " " + o.com_device[number - 1] + " is given, but the station file keys " +
        (keyed == 0 || keyed == 1 ? "COM" + std::to_string(keyed + 1) : std::string("no port")) +
        ": push-to-talk will not switch it (" + com + " on the second line of " + path + " would)");
  }
}

// Message files the program cannot see: a name that is no DOS 8.3 name is
// never found, so F2 would never list it. Said once, with the names.
void say_unseen_message_files(const std::string& folder, const std::string& where) {
  std::error_code ec;
  std::vector<std::string> unseen;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || !entry.is_regular_file(ec)) continue;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".MSG" && !machine::DosFiles::short_name(name)) unseen.push_back(name);
  }
  if (unseen.empty()) return;
  std::sort(unseen.begin(), unseen.end());
  std::string names;
  for (const std::string& n : unseen) names += (names.empty() ? "" : ", ") + n;
  say(std::to_string(unseen.size()) + (unseen.size() == 1 ? " message file" : " message files") + " in " + where +
      " the program cannot see, its name being no DOS name of at most 8 characters and a 3-character ending: " +
      names);
}

}  // namespace

bool settle_station(Session& session, std::string& error) {
  Options& o = session.options;
  const std::string folder = o.board.dos_directory;
  const std::string path = folder == "." ? station_name : (std::filesystem::path(folder) / station_name).string();
  const std::string where = folder == "." ? "the current folder" : folder;
  machine::DosFiles files(folder);
  StationFile found = read_station(files);

  if (!o.callsign.empty()) {
    if (found.state == StationFile::State::unreadable) {
      error = "the station file " + path + " cannot be read: not replacing it to set the callsign";
      return false;
    }
    if (!write_station(files, o.callsign, found.port_word)) {
      error = "cannot write the station file " + path + " to set the callsign";
      return false;
    }
    found = read_station(files);
  }

  const bool keys_can_come = !o.keys_file.empty() || o.display == "window";
  if (found.state != StationFile::State::set) {
    if (!keys_can_come) {
      if (found.state == StationFile::State::unreadable)
        say("the station file " + path + " cannot be read: it is left as it is, and the run receives without a callsign");
      else
        say("no callsign is set: " + unset_reason(found, path, where) + "; receiving without one (--callsign CALL sets it)");
      if (!use_private_folder(session, found, error)) return false;
    } else if (found.state == StationFile::State::unreadable) {
      say("the station file " + path + " cannot be read: it is left as it is, and the callsign the program asks "
          "for is kept for this run only");
    } else if (!files.writable(station_name)) {
      say("the program's folder " + where + " does not let it write " + station_name +
          ": the callsign it asks for is kept for this run only");
    }
  }
  say_unkeyed_ports(o, found, path);
  if (keys_can_come) say_unseen_message_files(folder, where);   // only the transmit screen lists them
  return true;
}

}  // namespace app
