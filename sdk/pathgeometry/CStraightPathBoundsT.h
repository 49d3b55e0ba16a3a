#pragma once

#include <cstddef>
#include <cstdint>

#include "CGeometryTraitsT.h"
#include "CPathT.h"
#include "CPointPairT.h"
#include "CSegElliptArcT.h"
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
// there. Both coordinates are worked side by side (CPointPairT), each with the
// scalar operations of the walk. With TArcs, elliptical arcs are measured
// too, by the arc's own view as the walk measures them (which may enlarge
// radii too small to join the ends, in the values): before the first arc is
// measured, the rest of the path is checked to be measurable here, so that a
// path left to the walk has had no arc measured twice.
template <class T, bool TQuadratics = false, bool TArcs = false>
class CStraightPathBoundsT {
 public:
  using Bounds = typename CGeometryTraitsT<T>::Bounds;

  // Widens bounds by the path and answers true, or answers false, with bounds
  // untouched, when the path holds a curve (other than a quadratic under
  // TQuadratics), an arc (other than under TArcs) or a type byte the walk
  // does not know, or its values run short of what its types ask for: such a
  // path is for the walk to measure.
  static bool Measure(const CPathT<T>& path, const CTransformT<T>& m, Bounds& bounds) {
    using Pair = CPointPairT<T>;
    const std::uint8_t* types = path.GetTypes();
    const std::size_t typeCount = path.GetTypeCount();
    T* values = path.GetPoints();
    const std::size_t valueCount = path.GetValueCount();
    // A point maps to (x m11 + y m21) + dx, (x m12 + y m22) + dy, both
    // coordinates side by side.
    const Pair first(m.m11, m.m12), second(m.m21, m.m22), shift(m.dx, m.dy);
    const auto map = [&](Pair p) { return p.BroadcastX() * first + p.BroadcastY() * second + shift; };
    // The extent's left and top, and its right and bottom.
    Pair low(bounds.Left, bounds.Top), high(bounds.Right, bounds.Bottom);
    // Widens the extent by a rectangle given as its left and top and its
    // right and bottom: if (x0 < left) left = x0, and so on.
    const auto widen = [&](Pair lo, Pair hi) {
      low = Pair::Min(lo, low);
      high = Pair::Max(hi, high);
    };
    // The walk's current point and figure start, with their transformed
    // counterparts; both start at the origin. A path nearly always begins
    // with a move, which sets them all: the origin is mapped only otherwise.
    Pair c, s, tc;
    if (typeCount != 0 && !IsMove(types[0])) tc = map(c);
    Pair ts = tc;
    const Pair zero;
    bool figureOpen = false;
    // Whether the rest of the path was found measurable (at the first arc).
    bool restChecked = false;
    std::size_t at = 0;
    for (std::size_t i = 0; i < typeCount; ++i) {
      const unsigned kind = types[i] & 0x7Fu;
      if (IsMove(types[i])) {
        if (valueCount - at < 2) return false;
        c = Pair::Load(values + at);
        at += 2;
        tc = map(c);
        // An empty rectangle at the point.
        widen(tc, tc + zero);
        s = c;
        ts = tc;
        figureOpen = true;
        continue;
      }
      if (kind == SegmentClose) {
        c = s;
        tc = ts;
        figureOpen = false;
        continue;
      }
      Pair e;
      // A quadratic's control point.
      Pair q;
      bool quadratic = false;
      bool arc = false;
      if (kind == SegmentLine) {
        if (valueCount - at < 2) return false;
        e = Pair::Load(values + at);
        at += 2;
      } else if (kind == SegmentLineH) {
        if (valueCount - at < 1) return false;
        e = Pair(values[at], c.Y());
        at += 1;
      } else if (kind == SegmentLineV) {
        if (valueCount - at < 1) return false;
        e = Pair(c.X(), values[at]);
        at += 1;
      } else if (TQuadratics && kind == SegmentQBez) {
        if (valueCount - at < 4) return false;
        q = Pair::Load(values + at);
        e = Pair::Load(values + at + 2);
        at += 4;
        quadratic = true;
      } else if (TArcs && kind == SegmentElliptArc) {
        if (!restChecked) {
          if (!Measurable(types + i, typeCount - i, valueCount - at)) return false;
          restChecked = true;
        }
        e = Pair::Load(values + at + 5);
        arc = true;
      } else {
        return false;
      }
      if (!figureOpen) {
        s = c;
        ts = tc;
        figureOpen = true;
      }
      const Pair te = map(e);
      if (arc) {
        const typename CSegElliptArcT<T>::Point before(c.X(), c.Y());
        const CSegElliptArcT<T> view(&before, values + at);
        const auto r = view.GetBounds(m);
        widen(Pair(r.X, r.Y), Pair(r.X + r.Width, r.Y + r.Height));
        at += 7;
      } else if (quadratic) {
        const Pair tq = map(q);
        // Nearly every curve of an outline is monotone along both axes: its
        // extent is then that of its ends, as QuadraticExtent answers when
        // it finds no turn on either axis.
        if (!Pair::MayTurn(tc, tq, te, CSegmentExtentT<T>::kEpsilon)) {
          const Pair lo = Pair::Min(tc, te);
          const Pair hi = Pair::Max(te, tc);
          widen(lo, lo + (hi - lo));
          c = e;
          tc = te;
          continue;
        }
        T x0, x1, y0, y1;
        CSegmentExtentT<T>::QuadraticExtent(tc.X(), tq.X(), te.X(), x0, x1);
        CSegmentExtentT<T>::QuadraticExtent(tc.Y(), tq.Y(), te.Y(), y0, y1);
        const Pair lo(x0, y0);
        widen(lo, lo + (Pair(x1, y1) - lo));
      } else {
        // The rectangle spanned by the two ends, as its origin and size:
        // tc < te ? tc : te and tc < te ? te : tc on each axis.
        const Pair lo = Pair::Min(tc, te);
        const Pair hi = Pair::Max(te, tc);
        widen(lo, lo + (hi - lo));
      }
      c = e;
      tc = te;
    }
    bounds.Left = low.X();
    bounds.Top = low.Y();
    bounds.Right = high.X();
    bounds.Bottom = high.Y();
    return true;
  }

 private:
  // A move, also as written with bit 6 set (the walk reads 0x40 as a move).
  static bool IsMove(std::uint8_t type) { return (type & 0x3Fu) == 0; }

  // Whether every one of the count types is a kind measured here and the
  // values left hold what they ask for.
  static bool Measurable(const std::uint8_t* types, std::size_t count, std::size_t valuesLeft) {
    std::size_t needed = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned kind = types[i] & 0x7Fu;
      if (IsMove(types[i]) || kind == SegmentLine) {
        needed += 2;
      } else if (kind == SegmentLineH || kind == SegmentLineV) {
        needed += 1;
      } else if (TQuadratics && kind == SegmentQBez) {
        needed += 4;
      } else if (kind == SegmentElliptArc) {
        needed += 7;
      } else if (kind != SegmentClose) {
        return false;
      }
    }
    return needed <= valuesLeft;
  }
};

}  // namespace Korv
