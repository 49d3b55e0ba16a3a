#pragma once

#include <cstddef>
#include <cstdint>

#include "CGeometryTraitsT.h"
#include "CPathT.h"
#include "CSegmentExtentT.h"
#include "CTransformT.h"
#include "ESegmentType.h"

namespace Korv {

// The extent of a path of moves, lines and closes in one pass over its values;
// with TQuadratics, of quadratic Béziers too (the curves glyph outlines are
// made of). It widens the extent with the very operations CPathBoundsSinkT
// does, in the same order: a move by its transformed point as an empty
// rectangle, a line by the rectangle spanned by its transformed ends, a
// quadratic by the extent of its transformed points along each axis
// (CSegmentExtentT, as the segment's view measures it), so that the answer
// matches the walk bit for bit (NaNs, infinities and signed zeros included).
// A transformed point is computed once and kept for the segment that starts
// there.
template <class T, bool TQuadratics = false>
class CStraightPathBoundsT {
 public:
  using Bounds = typename CGeometryTraitsT<T>::Bounds;

  // Widens bounds by the path and answers true, or answers false, with bounds
  // untouched, when the path holds a curve (other than a quadratic under
  // TQuadratics), an arc or a type byte the walk does not know, or its values
  // run short of what its types ask for: such a path is for the walk to
  // measure.
  static bool Measure(const CPathT<T>& path, const CTransformT<T>& m, Bounds& bounds) {
    const std::uint8_t* types = path.GetTypes();
    const std::size_t typeCount = path.GetTypeCount();
    const T* values = path.GetPoints();
    const std::size_t valueCount = path.GetValueCount();
    const T m11 = m.m11, m12 = m.m12, m21 = m.m21, m22 = m.m22, dx = m.dx, dy = m.dy;
    T left = bounds.Left, right = bounds.Right, top = bounds.Top, bottom = bounds.Bottom;
    // Widens the extent by a rectangle given as its left, top, right and
    // bottom.
    const auto widen = [&](T x0, T y0, T r, T b) {
      if (x0 < left) left = x0;
      if (y0 < top) top = y0;
      if (r > right) right = r;
      if (b > bottom) bottom = b;
    };
    // The walk's current point and figure start, with their transformed
    // counterparts; both start at the origin. A path nearly always begins
    // with a move, which sets them all: the origin is mapped only otherwise.
    T cx = 0, cy = 0;
    T sx = 0, sy = 0;
    T tcx = 0, tcy = 0;
    if (typeCount != 0 && !IsMove(types[0])) {
      tcx = cx * m11 + cy * m21 + dx;
      tcy = cx * m12 + cy * m22 + dy;
    }
    T tsx = tcx, tsy = tcy;
    bool figureOpen = false;
    std::size_t at = 0;
    for (std::size_t i = 0; i < typeCount; ++i) {
      const unsigned kind = types[i] & 0x7Fu;
      if (IsMove(types[i])) {
        if (valueCount - at < 2) return false;
        cx = values[at];
        cy = values[at + 1];
        at += 2;
        tcx = cx * m11 + cy * m21 + dx;
        tcy = cx * m12 + cy * m22 + dy;
        // An empty rectangle at the point.
        widen(tcx, tcy, tcx + T(0), tcy + T(0));
        sx = cx;
        sy = cy;
        tsx = tcx;
        tsy = tcy;
        figureOpen = true;
        continue;
      }
      if (kind == SegmentClose) {
        cx = sx;
        cy = sy;
        tcx = tsx;
        tcy = tsy;
        figureOpen = false;
        continue;
      }
      T ex, ey;
      // A quadratic's control point.
      T qx = 0, qy = 0;
      bool quadratic = false;
      if (kind == SegmentLine) {
        if (valueCount - at < 2) return false;
        ex = values[at];
        ey = values[at + 1];
        at += 2;
      } else if (kind == SegmentLineH) {
        if (valueCount - at < 1) return false;
        ex = values[at];
        ey = cy;
        at += 1;
      } else if (kind == SegmentLineV) {
        if (valueCount - at < 1) return false;
        ex = cx;
        ey = values[at];
        at += 1;
      } else if (TQuadratics && kind == SegmentQBez) {
        if (valueCount - at < 4) return false;
        qx = values[at];
        qy = values[at + 1];
        ex = values[at + 2];
        ey = values[at + 3];
        at += 4;
        quadratic = true;
      } else {
        return false;
      }
      if (!figureOpen) {
        sx = cx;
        sy = cy;
        tsx = tcx;
        tsy = tcy;
        figureOpen = true;
      }
      const T tex = ex * m11 + ey * m21 + dx;
      const T tey = ex * m12 + ey * m22 + dy;
      if (quadratic) {
        const T tqx = qx * m11 + qy * m21 + dx;
        const T tqy = qx * m12 + qy * m22 + dy;
        T x0, x1, y0, y1;
        CSegmentExtentT<T>::QuadraticExtent(tcx, tqx, tex, x0, x1);
        CSegmentExtentT<T>::QuadraticExtent(tcy, tqy, tey, y0, y1);
        widen(x0, y0, x0 + (x1 - x0), y0 + (y1 - y0));
      } else {
        // The rectangle spanned by the two ends, as its origin and size.
        const T x0 = tcx < tex ? tcx : tex;
        const T x1 = tcx < tex ? tex : tcx;
        const T y0 = tcy < tey ? tcy : tey;
        const T y1 = tcy < tey ? tey : tcy;
        widen(x0, y0, x0 + (x1 - x0), y0 + (y1 - y0));
      }
      cx = ex;
      cy = ey;
      tcx = tex;
      tcy = tey;
    }
    bounds.Left = left;
    bounds.Right = right;
    bounds.Top = top;
    bounds.Bottom = bottom;
    return true;
  }

 private:
  // A move, also as written with bit 6 set (the walk reads 0x40 as a move).
  static bool IsMove(std::uint8_t type) { return (type & 0x3Fu) == 0; }
};

}  // namespace Korv
