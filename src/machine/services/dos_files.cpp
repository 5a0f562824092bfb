#include "machine/services/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace machine {

namespace fs = std::filesystem;

namespace {
constexpr int ctrl_z = 0x1A;   // ends a text file when read
constexpr size_t base_chars = 8;
constexpr size_t extension_chars = 3;
// Characters that a DOS name may hold besides letters and digits.
constexpr std::string_view name_punctuation = "!#$%&'()-@^_`{}~";
// Temporary files start with a dot, so that a search never finds them.
constexpr const char* temp_prefix = ".dosfile-";
// A new file's mode before the umask: read and write for its owner, read for the others.
constexpr mode_t new_file_mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
// Links followed before a name is taken for a loop of them.
constexpr int max_link_hops = 40;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         name_punctuation.find(c) != std::string_view::npos;
}

bool normal_file(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_regular_file(ec) && !ec;
}

// A name or pattern in the directory-entry form DOS matches on: 8 characters
// of name and 3 of extension, padded with blanks; '*' fills its part with '?'.
std::string padded(std::string_view text) {
  std::string out(base_chars + extension_chars, ' ');
  const size_t dot = text.find('.');
  const std::string_view parts[2] = {text.substr(0, dot),
                                     dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1)};
  const size_t widths[2] = {base_chars, extension_chars};
  size_t at = 0;
  for (int p = 0; p < 2; ++p) {
    for (size_t i = 0; i < widths[p]; ++i) {
      if (i >= parts[p].size()) break;
      if (parts[p][i] == '*') {
        std::fill(out.begin() + static_cast<long>(at + i), out.begin() + static_cast<long>(at + widths[p]), '?');
        break;
      }
      out[at + i] = upper(parts[p][i]);
    }
    at += widths[p];
  }
  return out;
}
}  // namespace

// ---- DosStream ----

DosStream::DosStream(Mode mode, std::unique_ptr<std::FILE, CloseFile> file, fs::path temp_path, fs::path target_path)
    : mode_(mode), file_(std::move(file)), temp_path_(std::move(temp_path)), target_path_(std::move(target_path)) {}

DosStream::~DosStream() { discard(); }

void DosStream::discard() {
  file_.reset();
  if (!temp_path_.empty()) {
    std::error_code ec;
    fs::remove(temp_path_, ec);
    temp_path_.clear();
  }
}

int DosStream::raw_char() {
  if (pushed_back_ >= 0) {
    const int c = pushed_back_;
    pushed_back_ = -1;
    return c;
  }
  return std::getc(file_.get());
}

int DosStream::get_char() {
  if (mode_ != Mode::read || at_end_) return EOF;
  int c = raw_char();
  if (c == '\r') {
    const int next = raw_char();
    if (next == '\n') {
      c = '\n';
    } else if (next != EOF) {
      pushed_back_ = next;
    }
  }
  if (c == EOF || c == ctrl_z) {
    at_end_ = true;
    return EOF;
  }
  return c;
}

std::optional<std::string> DosStream::read_word(size_t max_length) {
  // A NUL byte is no part of a word: the C string the word goes into would
  // end there, and a word of NULs would be an empty one.
  const auto next = [this] {
    int c = get_char();
    while (c == 0) c = get_char();
    return c;
  };
  int c = next();
  while (c != EOF && blank(c)) c = next();
  if (c == EOF) return std::nullopt;
  std::string word;
  while (c != EOF && !blank(c)) {
    if (word.size() < max_length) word.push_back(static_cast<char>(c));
    c = next();
  }
  while (c != EOF && blank(c)) c = next();
  // The character that ended the blanks belongs to what is read next. A read
  // character is never CR followed by LF, so pushing it back raw is exact.
  if (c != EOF) pushed_back_ = c;
  return word;
}

bool DosStream::write(std::string_view text) {
  if (mode_ != Mode::write || failed_) return false;
  for (char c : text) {
    if (c == '\n' && std::fputc('\r', file_.get()) == EOF) failed_ = true;
    if (std::fputc(static_cast<unsigned char>(c), file_.get()) == EOF) failed_ = true;
    if (failed_) break;
  }
  return !failed_;
}

bool DosStream::finish_write() {
  std::FILE* f = file_.release();
  bool whole = !failed_;
  whole = std::fflush(f) == 0 && whole;
  whole = std::ferror(f) == 0 && whole;
  whole = ::fsync(::fileno(f)) == 0 && whole;
  whole = std::fclose(f) == 0 && whole;
  if (!whole) {
    discard();
    return false;
  }
  std::error_code ec;
  fs::rename(temp_path_, target_path_, ec);
  if (ec) {
    discard();
    return false;
  }
  temp_path_.clear();
  return true;
}

// ---- DosFiles ----

DosFiles::DosFiles(fs::path directory) : directory_(std::move(directory)) {}
DosFiles::~DosFiles() = default;

bool DosFiles::acceptable_name(std::string_view dos_name) {
  if (dos_name.empty()) return false;
  if (dos_name.find_first_of("/\\:") != std::string_view::npos) return false;
  return dos_name.find("..") == std::string_view::npos;
}

std::optional<fs::path> DosFiles::existing(std::string_view dos_name) const {
  if (!acceptable_name(dos_name)) return std::nullopt;
  std::error_code ec;
  std::optional<fs::path> best;
  std::string best_name;
  for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!normal_file(*it)) continue;
    const std::string name = it->path().filename().string();
    if (!same_name(name, dos_name)) continue;
    if (name == dos_name) return it->path();
    if (!best || name < best_name) {
      best = it->path();
      best_name = name;
    }
  }
  return best;
}

bool DosFiles::exists(std::string_view dos_name) const { return existing(dos_name).has_value(); }

std::optional<fs::path> DosFiles::write_target(std::string_view dos_name) const {
  if (!acceptable_name(dos_name)) return std::nullopt;
  // The entry of that name in any case, whatever it is (an exact match first).
  fs::path path = directory_ / std::string(dos_name);
  std::error_code ec;
  std::string best_name;
  for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!same_name(name, dos_name)) continue;
    if (name == dos_name) {
      path = it->path();
      break;
    }
    if (best_name.empty() || name < best_name) {
      best_name = name;
      path = it->path();
    }
  }
  for (int hop = 0; hop <= max_link_hops; ++hop) {
    std::error_code status_ec;
    const fs::file_status status = fs::symlink_status(path, status_ec);
    if (status.type() == fs::file_type::not_found) return path;   // made at the close
    if (status_ec) return std::nullopt;
    if (status.type() == fs::file_type::regular) {
      if (::access(path.c_str(), W_OK) != 0) return std::nullopt;   // a file we may not write is not replaced
      return path;
    }
    if (status.type() != fs::file_type::symlink) return std::nullopt;   // a folder, a device, ...
    std::error_code link_ec;
    const fs::path next = fs::read_symlink(path, link_ec);
    if (link_ec) return std::nullopt;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;   // a loop of links
}

int DosFiles::make_temp(const fs::path& target, fs::path& temp) {
  // Made with open() rather than mkstemp(), so that the umask applies to the mode.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target.parent_path() /
           (temp_prefix + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
    if (fd >= 0) {
      // A file replaced keeps its mode.
      struct stat old {};
      if (::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  temp.clear();
  return -1;
}

bool DosFiles::writable(std::string_view dos_name) const {
  const auto target = write_target(dos_name);
  if (!target) return false;
  fs::path temp;
  const int fd = make_temp(*target, temp);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(temp.c_str());
  return true;
}

DosStream* DosFiles::open(std::string_view dos_name, std::string_view mode) {
  if (!acceptable_name(dos_name)) return nullptr;
  std::unique_ptr<DosStream> stream;
  if (mode == "r" || mode == "rt") {
    const auto path = existing(dos_name);
    if (!path) return nullptr;
    std::unique_ptr<std::FILE, DosStream::CloseFile> file(std::fopen(path->c_str(), "rb"));
    if (!file) return nullptr;
    stream.reset(new DosStream(DosStream::Mode::read, std::move(file), {}, {}));
  } else if (mode == "w" || mode == "wt") {
    const auto target = write_target(dos_name);
    if (!target) return nullptr;
    fs::path temp;
    const int fd = make_temp(*target, temp);
    if (fd < 0) return nullptr;
    std::unique_ptr<std::FILE, DosStream::CloseFile> file(::fdopen(fd, "wb"));
    if (!file) {
      ::close(fd);
      ::unlink(temp.c_str());
      return nullptr;
    }
    stream.reset(new DosStream(DosStream::Mode::write, std::move(file), temp, *target));
  } else {
    return nullptr;
  }
  streams_.push_back(std::move(stream));
  return streams_.back().get();
}

int DosFiles::close(DosStream* stream) {
  const auto it = std::find_if(streams_.begin(), streams_.end(),
                               [stream](const std::unique_ptr<DosStream>& s) { return s.get() == stream; });
  if (stream == nullptr || it == streams_.end()) return EOF;
  // Writing: the file found at the open (of that name in whatever case, or
  // the one a link points to) is replaced, else one is made.
  const bool ok = stream->mode() != DosStream::Mode::write || stream->finish_write();
  streams_.erase(it);
  return ok ? 0 : EOF;
}

bool DosFiles::is_open(const DosStream* stream) const {
  return stream != nullptr && std::any_of(streams_.begin(), streams_.end(),
                                          [stream](const std::unique_ptr<DosStream>& s) { return s.get() == stream; });
}

std::optional<std::string> DosFiles::short_name(std::string_view host_name) {
  const size_t dot = host_name.find('.');
  const std::string_view base = host_name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : host_name.substr(dot + 1);
  if (base.empty() || base.size() > base_chars) return std::nullopt;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > extension_chars)) return std::nullopt;
  std::string out;
  for (char c : base) {
    if (!name_char(c)) return std::nullopt;
    out.push_back(upper(c));
  }
  if (!extension.empty()) out.push_back('.');
  for (char c : extension) {
    if (!name_char(c)) return std::nullopt;
    out.push_back(upper(c));
  }
  return out;
}

bool DosFiles::matches(std::string_view pattern, std::string_view name) {
  const std::string p = padded(pattern), n = padded(name);
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

std::optional<DosFiles::Found> DosFiles::find(std::string_view pattern, std::string_view after) const {
  if (pattern.empty() || pattern.find_first_of("/\\:") != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  std::optional<Found> best;
  for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!normal_file(*it)) continue;
    const auto name = short_name(it->path().filename().string());
    if (!name || !matches(pattern, *name) || *name <= after) continue;
    if (best && *name >= best->name) continue;
    std::error_code size_ec;
    const uintmax_t size = fs::file_size(it->path(), size_ec);
    best = Found{*name, size_ec ? 0u : static_cast<uint32_t>(std::min<uintmax_t>(size, UINT32_MAX))};
  }
  return best;
}

}  // namespace machine
