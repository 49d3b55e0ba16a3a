// The glyph placements of a page of text like render_bench's "text" document:
// 400 runs of 80 characters (random words of letters, digits and punctuation)
// at em sizes 7.5, 10 and 13.5 pixels in turn, each run at its own origin down
// the 816 x 1056 page, glyphs advanced by their unhinted widths. Each placement
// is one path of DejaVu Sans' outline, quadratic curves as they are, already
// in device pixels, so that a row times the fills alone. Empty when the font
// cannot be read.
#pragma once

#include <agg_path_storage.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <map>
#include <random>
#include <string>
#include <vector>

namespace KorvBench {

inline constexpr int kTextPageWidth = 816;
inline constexpr int kTextPageHeight = 1056;

struct STextGlyph {
  agg::path_storage outline;  // in font units, y up
  double advance = 0;         // in font units
};

inline int TextGlyphMoveTo(const FT_Vector* to, void* user) {
  static_cast<agg::path_storage*>(user)->move_to(to->x, to->y);
  return 0;
}
inline int TextGlyphLineTo(const FT_Vector* to, void* user) {
  static_cast<agg::path_storage*>(user)->line_to(to->x, to->y);
  return 0;
}
inline int TextGlyphConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  static_cast<agg::path_storage*>(user)->curve3(control->x, control->y, to->x, to->y);
  return 0;
}
inline int TextGlyphCubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<agg::path_storage*>(user)->curve4(c1->x, c1->y, c2->x, c2->y, to->x, to->y);
  return 0;
}

inline std::vector<agg::path_storage> MakeTextPageGlyphs(const char* fontFile) {
  std::vector<agg::path_storage> placements;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return placements;
  FT_Face face = nullptr;
  if (FT_New_Face(library, fontFile, 0, &face) != 0) {
    FT_Done_FreeType(library);
    return placements;
  }
  const double unitsPerEm = face->units_per_EM;
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:()-";
  std::map<char, STextGlyph> glyphs;
  const FT_Outline_Funcs funcs{&TextGlyphMoveTo, &TextGlyphLineTo, &TextGlyphConicTo, &TextGlyphCubicTo, 0, 0};
  const auto glyphOf = [&](char c) -> const STextGlyph& {
    auto it = glyphs.find(c);
    if (it != glyphs.end()) return it->second;
    STextGlyph& glyph = glyphs[c];
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, static_cast<unsigned char>(c)),
                      FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
      glyph.advance = static_cast<double>(face->glyph->advance.x);
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &glyph.outline);
      if (glyph.outline.total_vertices() > 0) glyph.outline.close_polygon();
    }
    return glyph;
  };
  constexpr int kRuns = 400;
  constexpr int kCharacters = 80;
  constexpr double kSizes[3] = {7.5, 10, 13.5};
  std::mt19937_64 random(20261222);
  std::uniform_int_distribution<int> letter(0, static_cast<int>(letters.size()) - 1);
  std::uniform_int_distribution<int> wordLength(1, 9);
  for (int run = 0; run < kRuns; ++run) {
    std::string text;
    while (text.size() < kCharacters) {
      for (int n = wordLength(random); n > 0; --n) text += letters[letter(random)];
      text += ' ';
    }
    text.resize(kCharacters - 1);
    text += '.';
    const double scale = kSizes[run % 3] / unitsPerEm;
    double x = 12 + (run % 5) * 9;
    const double y = 16 + run * (kTextPageHeight - 32) / static_cast<double>(kRuns);
    for (char c : text) {
      const STextGlyph& glyph = glyphOf(c);
      if (glyph.outline.total_vertices() > 0) {
        agg::path_storage& placed = placements.emplace_back();
        for (unsigned i = 0; i < glyph.outline.total_vertices(); ++i) {
          double vx = 0, vy = 0;
          const unsigned command = glyph.outline.vertex(i, &vx, &vy);
          placed.vertices().add_vertex(x + vx * scale, y - vy * scale, command);
        }
      }
      x += glyph.advance * scale;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return placements;
}

}  // namespace KorvBench
