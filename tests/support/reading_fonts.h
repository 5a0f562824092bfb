#pragma once
// The fonts the reader is measured on. The templates it matches against are
// made from the first group (our own font and public-domain X fixed fonts);
// the held-out group is never looked at while tuning: other X fixed fonts,
// and two families of another design, Terminus and the clean fonts, read
// from their Debian packages at run time.
#include <string>
#include <vector>

#include "bitmap_fonts.h"

namespace reading_fonts {

struct Font {
  std::string name;   // as reports show it
  std::string file;   // in bitmap_fonts::font_folder(); empty for ours
  bool held_out = false;
};

inline const std::vector<Font>& fonts() {
  static const std::vector<Font> list = {
      {"ours", "", false},
      {"x-5x7", "5x7.pcf.gz", false},
      {"x-6x9", "6x9.pcf.gz", false},
      {"x-6x10", "6x10.pcf.gz", false},
      {"x-6x13B", "6x13B.pcf.gz", false},
      {"x-7x13", "7x13.pcf.gz", false},
      {"x-7x14B", "7x14B.pcf.gz", false},
      {"x-8x13", "8x13.pcf.gz", false},
      {"x-9x15", "9x15.pcf.gz", false},
      {"x-5x8", "5x8.pcf.gz", true},
      {"x-6x12", "6x12.pcf.gz", true},
      {"x-8x13B", "8x13B.pcf.gz", true},
      {"terminus-12n", "ter-u12n_iso-8859-1.pcf.gz", true},
      {"terminus-14b", "ter-u14b_iso-8859-1.pcf.gz", true},
      {"terminus-16n", "ter-u16n_iso-8859-1.pcf.gz", true},
      {"clean-6x8", "clR6x8.pcf.gz", true},
      {"clean-7x10", "clR7x10.pcf.gz", true},
      {"clean-bold-8x8", "clB8x8.pcf.gz", true},
  };
  return list;
}

inline bool load(const Font& f, bitmap_fonts::HellFont& out, std::string& error) {
  if (f.file.empty()) {
    out = bitmap_fonts::our_font();
    return true;
  }
  return bitmap_fonts::load_font(bitmap_fonts::font_folder() + "/" + f.file, f.name, out, error);
}

}  // namespace reading_fonts
