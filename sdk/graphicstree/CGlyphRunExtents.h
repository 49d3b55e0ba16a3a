// The bounds of a glyph run's outlines, measured once per point buffer and
// moved to each glyph's scale and offsets, bit for bit what the buffer's own
// GetBounds answers.
//
// A float buffer's bounds under a transform m are found by mapping every
// point to ((x m11 + y m21) + dx, (x m12 + y m22) + dy), each operation
// rounded to float (the build contracts no multiply-add), and widening an
// extent by each move (its point), line and quadratic (the rectangle of its
// ends, as origin lo and far side lo + (hi - lo), plus the curve's turning
// value when it turns inside). Rounding to nearest never reverses an order.
// With m12 and m21 zero, y m21 and x m12 are zeros, so on the x axis a mapped
// value is t = L + dx rounded with L = x m11 rounded (but for the sign of a
// zero L), and L, then t, follow x in order (or in reverse when m11 < 0); the
// same on the y axis. Hence, for a given axis:
//
// - When every quadratic's control value lies between its ends' values
//   (inclusive), so do the mapped ones, and the curve never turns: with
//   p0 <= p1 <= p2 the turn test's n is the rounded p0 - p1 (2 (p1 - p0)
//   and the halving are exact) and a = ((p2 - 2 p1) + p0) rounded is at
//   least (-p1 + p0) rounded, that is n, while a turn needs a < n < 0; the
//   other order is the mirror image, and n = 0 never turns. (The values are
//   far from overflow, see below, so no step is infinite.)
// - When all mapped values lie in [lo, hi] with 0 < lo and hi <= 2 lo (or
//   the mirror image below zero), the difference of any two of them is
//   exact (Sterbenz), so every far side lo + (hi - lo) is hi itself, and no
//   value is zero, so adding 0 to a move's point changes no sign, and the
//   sign of a zero L never shows.
//
// Under both, the extent is the least and greatest mapped end point, which
// are (least or greatest x) m11 rounded, + dx rounded, and so on, and the
// bounds follow from them as GetBounds makes them: origin left, top and size
// right - left, bottom - top, in float. Measure checks the first condition
// and finds the end points' extent once per buffer; Place checks the second
// on the two mapped extremes per transform (they bound every mapped value).
// Any other path (not starting with a move, holding cubics, arcs, unknown
// types or short values, or a value that is not finite), any transform that
// turns or shears, any offsets that fail the test, and buffers that are not
// float CPointBuffers are left to GetBounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CPathT.h"
#include "CTransformT.h"
#include "IPointBuffer.h"
#include "SRect.h"

namespace Korv {

class CGlyphRunExtents {
 public:
  // The least and greatest end point values of a path on each axis.
  struct Extent {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
  };

  CGlyphRunExtents();
  ~CGlyphRunExtents();
  CGlyphRunExtents(const CGlyphRunExtents&) = delete;
  CGlyphRunExtents& operator=(const CGlyphRunExtents&) = delete;

  // The calling thread's own, kept from run to run: the runs of a page share
  // their faces' glyph buffers.
  static CGlyphRunExtents& OfThisThread();

  // Sets *bounds to what geometry->GetBounds(&transform, bounds) answers and
  // returns true, or returns false (bounds untouched) when it cannot vouch
  // for them; the caller then asks GetBounds. An extent found for a buffer
  // is kept with a copy of the buffer's types and values, and used again only
  // for a buffer holding the same bytes (the extent depends on nothing else),
  // so buffers may change, or go and others come at their addresses.
  bool Bounds(IPointBuffer* geometry, const CTransformT<double>& transform, SRect* bounds);

  // The extent of path's end points, or false when path is not one whose
  // bounds follow from it.
  static bool Measure(const CPathT<float>& path, Extent* extent);
  // The bounds GetBounds finds for a path of that extent under m, or false
  // when m does not keep them exact.
  static bool Place(const Extent& extent, const CTransformT<float>& m, SRect* bounds);

 private:
  static constexpr std::size_t kSlots = 256;
  static constexpr std::size_t kWays = 4;
  // The most bytes of copies kept at once.
  static constexpr std::size_t kBudget = 64 * 1024;

  struct Slot {
    // The buffer last measured here (null when none is kept), its counts and
    // a copy of its types followed by its values (in m_copies).
    const IPointBuffer* Key = nullptr;
    std::size_t TypeCount = 0;
    std::size_t ValueCount = 0;
    std::uint8_t* Copy = nullptr;
    bool Movable = false;
    Extent Measured;
  };

  // Drops every kept extent.
  void Clear();

  Slot* m_slots;
  // kBudget bytes (made when first needed), the first m_bytes of them
  // holding the copies of the slots that keep a buffer.
  std::uint8_t* m_copies = nullptr;
  std::size_t m_bytes = 0;
  // Which of a buffer's slots the next one that finds all of them taken
  // takes.
  std::size_t m_turn = 0;
};

}  // namespace Korv
