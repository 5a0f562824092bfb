// feldhell_option_docs: writes the README's table of options and the manual
// page's list of options from the option table (src/app/option_texts.cpp),
// between their marker lines; the rest of both documents is left as it is.
//   feldhell_option_docs SOURCE_FOLDER
// Run by `cmake --build build --target option_docs`. A document is rewritten
// only when its list changed, under a temporary name renamed over it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/option_docs.h"

namespace fs = std::filesystem;

namespace {

bool read_whole(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad() && in.is_open();
}

bool write_whole(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
    out.close();
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: feldhell_option_docs SOURCE_FOLDER\n");
    return 2;
  }
  for (const app::GeneratedPart& part : app::generated_parts()) {
    const fs::path path = fs::path(argv[1]) / part.path;
    std::string text;
    if (!read_whole(path, text)) {
      std::fprintf(stderr, "feldhell_option_docs: cannot read %s\n", path.c_str());
      return 2;
    }
    const std::optional<std::string> rewritten = app::with_part_rewritten(text, part);
    if (!rewritten) {
      std::fprintf(stderr, "feldhell_option_docs: %s lacks the lines \"%s\" and \"%s\", in that order\n",
                   path.c_str(), part.begin_marker, part.end_marker);
      return 2;
    }
    if (*rewritten == text) continue;
    if (!write_whole(path, *rewritten)) {
      std::fprintf(stderr, "feldhell_option_docs: cannot write %s\n", path.c_str());
      return 2;
    }
    std::printf("rewrote the options of %s\n", path.c_str());
  }
  return 0;
}
