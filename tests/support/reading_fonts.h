#pragma once
// The fonts the reader is measured on. The templates it matches against are
// made from the tuning group (our own font and public-domain X fixed fonts)
// and from the other designs below;
// the held-out group is never looked at while tuning: other X fixed fonts,
// and two families of another design, Terminus and the clean fonts, read
// from their Debian packages at run time; and, measured apart, the X fixed
// fonts' other sizes and styles.
#include <string>
#include <vector>

#include "bitmap_fonts.h"

namespace reading_fonts {

struct Font {
  std::string name;   // as reports show it
  std::string file;   // in bitmap_fonts::font_folder(), or a whole path; empty for ours
  bool held_out = false;
  // Another size or style (bold, oblique) of a family tuned on, held out
  // too but measured apart, so that the held-out group stays as it was.
  bool variant = false;
  // An outline font: rendered with its capitals this many pixels high.
  int cap_rows = 0;
};

inline const std::vector<Font>& fonts() {
  static const std::vector<Font> list = {
      {"ours", "", false},
      {"x-5x7", "misc/5x7.pcf.gz", false},
      {"x-6x9", "misc/6x9.pcf.gz", false},
      {"x-6x10", "misc/6x10.pcf.gz", false},
      {"x-6x13B", "misc/6x13B.pcf.gz", false},
      {"x-7x13", "misc/7x13.pcf.gz", false},
      {"x-7x14B", "misc/7x14B.pcf.gz", false},
      {"x-8x13", "misc/8x13.pcf.gz", false},
      {"x-9x15", "misc/9x15.pcf.gz", false},
      {"x-5x8", "misc/5x8.pcf.gz", true},
      {"x-6x12", "misc/6x12.pcf.gz", true},
      {"x-8x13B", "misc/8x13B.pcf.gz", true},
      {"terminus-12n", "misc/ter-u12n_iso-8859-1.pcf.gz", true},
      {"terminus-14b", "misc/ter-u14b_iso-8859-1.pcf.gz", true},
      {"terminus-16n", "misc/ter-u16n_iso-8859-1.pcf.gz", true},
      {"clean-6x8", "misc/clR6x8.pcf.gz", true},
      {"clean-7x10", "misc/clR7x10.pcf.gz", true},
      {"clean-bold-8x8", "misc/clB8x8.pcf.gz", true},
      // The X fixed fonts' other sizes and styles (public domain): the bold
      // ones tuned on as well, the rest held out and measured apart.
      {"x-7x13B", "misc/7x13B.pcf.gz", false},
      {"x-9x15B", "misc/9x15B.pcf.gz", false},
      {"x-9x18B", "misc/9x18B.pcf.gz", false},
      {"x-4x6", "misc/4x6.pcf.gz", true, true},
      {"x-6x13", "misc/6x13.pcf.gz", true, true},
      {"x-6x13O", "misc/6x13O.pcf.gz", true, true},
      {"x-7x13O", "misc/7x13O.pcf.gz", true, true},
      {"x-7x14", "misc/7x14.pcf.gz", true, true},
      {"x-8x13O", "misc/8x13O.pcf.gz", true, true},
      {"x-9x18", "misc/9x18.pcf.gz", true, true},
  };
  return list;
}

// Designs other than the X fixed fonts', tuned on too so that the templates
// are not all of one family: outline fonts Debian ships under permissive
// licences (DejaVu: the Bitstream Vera licence, its changes public domain;
// Noto Mono: SIL Open Font License 1.1),
// rendered in black and white with their capitals 5 to 7 pixels high (two
// half-pixels a row) and 9 to 13 (one), as a sender drawing its font from
// them would key it. Not in the corpus's tuning group, whose figures stay
// comparable; measured apart as "designs".
inline const std::vector<Font>& other_designs() {
  static const std::vector<Font> list = [] {
    const struct {
      const char* name;
      const char* file;
    } faces[] = {
        {"dejavu-mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
        {"dejavu-mono-bold", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"},
        {"noto-mono", "/usr/share/fonts/truetype/noto/NotoMono-Regular.ttf"},
    };
    std::vector<Font> out;
    for (const auto& face : faces)
      for (int cap_rows : {6, 7, 9, 11}) {
        Font f;
        f.name = std::string(face.name) + "-" + std::to_string(cap_rows);
        f.file = face.file;
        f.cap_rows = cap_rows;
        out.push_back(f);
      }
    return out;
  }();
  return list;
}

inline bool load(const Font& f, bitmap_fonts::HellFont& out, std::string& error) {
  if (f.file.empty()) {
    out = bitmap_fonts::our_font();
    return true;
  }
  const std::string path = f.file[0] == '/' ? f.file : bitmap_fonts::font_folder() + "/" + f.file;
  return bitmap_fonts::load_font(path, f.name, out, error, f.cap_rows);
}

}  // namespace reading_fonts
