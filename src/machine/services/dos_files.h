#pragma once
// The program's files: one host directory standing for the DOS current
// directory. Names are matched case-insensitively, as on DOS; a name that
// would reach outside the directory is refused. Text streams translate line
// ends (CR LF written; CR LF and LF read) and end a read at Ctrl-Z. A stream
// opened for writing goes to a temporary file beside its target and replaces
// the target only when it is closed whole. A name that is a symbolic link is
// written through it: the file it points to is replaced, the link stays.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// One open text stream.
class DosStream {
 public:
  enum class Mode { read, write };
  ~DosStream();
  DosStream(const DosStream&) = delete;
  DosStream& operator=(const DosStream&) = delete;

  Mode mode() const { return mode_; }

  // ---- reading ----
  // The next character, CR LF read as LF; EOF at the end of the file or at Ctrl-Z.
  int get_char();
  // True once a read has met the end.
  bool at_end() const { return at_end_; }
  // One blank-separated word, as fscanf "%s\n": blanks and line ends before it
  // are skipped, at most max_length characters are kept and the rest of the
  // word is skipped, then the blanks and line ends after it. Nothing when the
  // file ends before a word. NUL bytes are left out, wherever they are.
  std::optional<std::string> read_word(size_t max_length);

  // ---- writing ----
  // LF is written as CR LF. False once a write has failed.
  bool write(std::string_view text);

 private:
  friend class DosFiles;
  struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  DosStream(Mode mode, std::unique_ptr<std::FILE, CloseFile> file, std::filesystem::path temp_path,
            std::filesystem::path target_path);
  int raw_char();
  // Writing: flush, close, then rename the temporary file over the target.
  bool finish_write();
  void discard();

  Mode mode_;
  std::unique_ptr<std::FILE, CloseFile> file_;
  std::filesystem::path temp_path_;     // writing: the file that becomes the target
  std::filesystem::path target_path_;   // writing: the host file it replaces or makes
  int pushed_back_ = -1;   // a character read ahead, handed out next
  bool at_end_ = false;
  bool failed_ = false;
};

class DosFiles {
 public:
  // The record of one name found: the 8.3 name in upper case, as DOS shows it.
  struct Found {
    std::string name;
    uint32_t size_bytes = 0;
  };

  explicit DosFiles(std::filesystem::path directory);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  const std::filesystem::path& directory() const { return directory_; }

  // A name the program may use: not empty, no '/', '\\' or ':', no "..".
  static bool acceptable_name(std::string_view dos_name);

  // Is there a normal file of that name (in any case)?
  bool exists(std::string_view dos_name) const;
  // Mode "r"/"rt" or "w"/"wt". Nothing when the name is refused, the file
  // cannot be read, or, for writing, when the name (followed through links)
  // is neither a normal file we may write nor missing, or no temporary file
  // can be made beside it. A new file gets mode 0644 less the umask; a file
  // replaced keeps its mode.
  DosStream* open(std::string_view dos_name, std::string_view mode);
  // Could a stream of that name be opened for writing now? Tried, not guessed:
  // a temporary file is made beside the target and removed.
  bool writable(std::string_view dos_name) const;
  // 0, or EOF when the stream is not open here or its contents could not be
  // written whole (the old file, if any, is then left as it was).
  int close(DosStream* stream);
  // Is this a stream opened here and not yet closed?
  bool is_open(const DosStream* stream) const;

  // The first normal file, in name order, whose 8.3 name matches the DOS
  // pattern ('?' one character, '*' the rest of the name or extension) and
  // sorts after `after` (empty for the first). Hidden files (a leading dot),
  // directories and names that do not fit 8.3 are never found.
  std::optional<Found> find(std::string_view pattern, std::string_view after) const;

  // The 8.3 name of a host file name in upper case, or nothing when it does not fit.
  static std::optional<std::string> short_name(std::string_view host_name);
  // Does an upper-case 8.3 name match the pattern?
  static bool matches(std::string_view pattern, std::string_view name);

 private:
  // The host path of an existing file of that name, in any case (an exact match first).
  std::optional<std::filesystem::path> existing(std::string_view dos_name) const;
  // The host file a write of that name replaces or makes: the entry of that
  // name in any case, a link too (even one to a missing file), followed
  // through links. Nothing when that is neither a normal file nor missing.
  std::optional<std::filesystem::path> write_target(std::string_view dos_name) const;
  // A new empty temporary file beside target, open for writing; -1 when none can be made.
  static int make_temp(const std::filesystem::path& target, std::filesystem::path& temp);

  std::filesystem::path directory_;
  std::vector<std::unique_ptr<DosStream>> streams_;
};

}  // namespace machine
