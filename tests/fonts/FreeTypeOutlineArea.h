// The exact signed area of a FreeType outline (font units, y up), from
// FreeType's own decomposition: the reference the glyph tests hold the glyph
// layer's and the font object's outlines to.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace KorvTest {

// Lines, quadratics and cubics each add their exact share of the enclosed
// area; a contour is closed by the line back to its start. FreeType rounds
// implied midpoints to whole units of its walk, so the walk runs on doubled
// coordinates (the midpoints of whole font units stay exact) and the area is
// divided by 4.
inline double FreeTypeOutlineArea(const FT_Outline& outline) {
  struct SPoint {
    double x, y;
  };
  struct SState {
    SPoint start{}, current{};
    double area = 0;
    bool open = false;
  } s;
  static constexpr auto cross = [](SPoint a, SPoint b) { return a.x * b.y - a.y * b.x; };
  FT_Outline_Funcs f{};
  f.move_to = [](const FT_Vector* to, void* u) {
    auto& st = *static_cast<SState*>(u);
    if (st.open) st.area += cross(st.current, st.start) / 2;
    st.start = st.current = {double(to->x), double(to->y)};
    st.open = true;
    return 0;
  };
  f.line_to = [](const FT_Vector* to, void* u) {
    auto& st = *static_cast<SState*>(u);
    const SPoint e{double(to->x), double(to->y)};
    st.area += cross(st.current, e) / 2;
    st.current = e;
    return 0;
  };
  f.conic_to = [](const FT_Vector* c0, const FT_Vector* to, void* u) {
    auto& st = *static_cast<SState*>(u);
    const SPoint c{double(c0->x), double(c0->y)}, e{double(to->x), double(to->y)};
    st.area += (cross(st.current, c) + cross(c, e)) / 3 + cross(st.current, e) / 6;
    st.current = e;
    return 0;
  };
  f.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    auto& st = *static_cast<SState*>(u);
    const SPoint a = st.current, b{double(c1->x), double(c1->y)}, c{double(c2->x), double(c2->y)},
                 d{double(to->x), double(to->y)};
    st.area += (6 * cross(a, b) + 3 * cross(a, c) + cross(a, d) + 3 * cross(b, c) + 3 * cross(b, d) +
                6 * cross(c, d)) / 20;
    st.current = d;
    return 0;
  };
  f.shift = 1;
  FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &f, &s);
  if (s.open) s.area += cross(s.current, s.start) / 2;
  return s.area / 4;
}

}  // namespace KorvTest
