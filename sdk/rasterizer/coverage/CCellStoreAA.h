// The cell store of the anti-aliased rasterizer. Line cuts each segment into
// pieces, one per pixel it passes through, and links each stored piece to its
// neighbours along the outline; SweepRow turns one pixel row of sorted pieces
// into coverage counted on 16 x 16 samples per pixel under the non-zero or the
// even-odd rule.
#pragma once

#include <agg_scanline_u.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "CCellStoreT.h"
#include "SCellAA.h"

namespace Korv {

// Set bits of each byte value.
struct SByteBitCounts {
  std::uint8_t counts[256];
  constexpr SByteBitCounts() : counts() {
    for (int i = 0; i < 256; ++i) counts[i] = static_cast<std::uint8_t>((i & 1) + counts[i >> 1]);
  }
};
inline constexpr SByteBitCounts kByteBitCounts{};

// For a piece spanning adx sample columns and ady sample rows (both 0..16),
// the offset from its left end of the leftmost column each of its rows i =
// 0..ady reaches, stepping as the sweep's line walk does: one column per row
// when ady >= adx, else one row per column with the row's first column kept.
struct SPieceColumns {
  std::uint8_t offsets[17][17][17];
  constexpr SPieceColumns() : offsets() {
    for (int adx = 0; adx <= 16; ++adx) {
      for (int ady = 0; ady <= 16; ++ady) {
        std::uint8_t* row = offsets[adx][ady];
        if (ady >= adx) {
          int col = 0;
          int e = 0;
          for (int i = 0; i <= ady; ++i) {
            row[i] = static_cast<std::uint8_t>(col);
            e += 2 * adx;
            if (e >= ady) {
              ++col;
              e -= 2 * ady;
            }
          }
        } else {
          int i = 0;
          int e = 0;
          bool reached = false;
          for (int col = 0; col <= adx; ++col) {
            if (!reached) {
              row[i] = static_cast<std::uint8_t>(col);
              reached = true;
            }
            e += 2 * ady;
            if (e >= adx) {
              ++i;
              reached = false;
              e -= 2 * adx;
            }
          }
        }
      }
    }
  }
};
inline constexpr SPieceColumns kPieceColumns{};

// The same columns by a piece's deltas, for loading sixteen sub-rows at once
// from its entry: a piece entering its pixel at (ex, ey) with deltas (dx, dy)
// (dy != 0) reaches sub-row r at column ex + Rows(dx, dy, ey)[r] (bytes,
// modulo 2^8), from its left end as the sweep walks it; in the rows it does
// not reach the byte is kNever + min(dx, 0), so that adding ex gives kNever +
// the left end's column. A reached row's byte is at most 16 and at least -16,
// an unreached one's at least kNever - 16. TBias is added to every byte
// (modulo 2^8); the table of bias 0 holds the bytes as said.
template <std::uint8_t TBias>
struct SPieceEntryColumnsT {
  static constexpr std::uint8_t kNever = 0x60;
  static constexpr std::uint8_t kBias = TBias;
  // For each dx and dy, the byte of row r lies r - ey after the dy's row 0
  // (so that the sweep's index is a single sum), the dys' rows 0 kRowStride
  // apart in one stretch per dx. The rows a piece reaches lie within 16 bytes
  // of its row 0, the loads of its entries read at most 16 before and 15
  // after it, and no load reaches another dy's reached rows: what it reads of
  // its neighbours are bytes kNever + min(dx, 0), which the unreached rows
  // of every dy of the dx hold. Packed so, the dys of a dx take 17 bytes
  // each rather than 32, and a page's pieces find more of the table in the
  // cache.
  static constexpr int kRowStride = 17;
  static constexpr int kDeltaStride = 16 + 32 * kRowStride + 16;
  // Where row 0 of deltas (0, 0) would lie, at entry row 0.
  static constexpr int kZeroDeltas = 16 * kDeltaStride + 16 * kRowStride + 16;
  alignas(64) std::uint8_t bytes[33 * kDeltaStride];
  // (Summed as pointer-sized values, which the address takes as they are.)
  constexpr const std::uint8_t* Rows(std::ptrdiff_t dx, std::ptrdiff_t dy, std::ptrdiff_t ey) const {
    return bytes + (kZeroDeltas + dx * kDeltaStride + dy * kRowStride - ey);
  }
  constexpr SPieceEntryColumnsT() : bytes() {
    for (int dx = -16; dx <= 16; ++dx) {
      const int adx = dx < 0 ? -dx : dx;
      const int shift = dx < 0 ? dx : 0;  // the left end's column less the entry's
      std::uint8_t* block = bytes + (16 + dx) * kDeltaStride;
      for (int k = 0; k < kDeltaStride; ++k) block[k] = static_cast<std::uint8_t>(kNever + shift + TBias);
      for (int dy = -16; dy <= 16; ++dy) {
        if (dy == 0) continue;
        const int ady = dy < 0 ? -dy : dy;
        const int leftRow = dx < 0 ? dy : 0;  // the left end's row less the entry's
        const int lo = dy < 0 ? dy : 0;
        const int hi = dy < 0 ? 0 : dy;
        std::uint8_t* row0 = block + 16 + (16 + dy) * kRowStride;
        for (int j = lo; j <= hi && j < 16; ++j) {
          const int i = j > leftRow ? j - leftRow : leftRow - j;
          row0[j] = static_cast<std::uint8_t>(kPieceColumns.offsets[adx][ady][i] + shift + TBias);
        }
      }
    }
  }
};
using SPieceEntryColumns = SPieceEntryColumnsT<0>;
inline constexpr SPieceEntryColumns kPieceEntryColumns{};

// The sweep's table: the same bytes biased so that the rows a piece reaches
// (bytes -16 .. 16 unbiased) and only those (kNever - 16 .. kNever) have
// their sign bit set, for one movemask to read its rows off its load.
// Adding SByteFills::unbiasedColumns[ex] to a load gives the unbiased bytes
// plus ex.
using SSignedEntryColumns = SPieceEntryColumnsT<0xC0>;
static_assert(static_cast<std::uint8_t>(SSignedEntryColumns::kBias - 16) >= 0x80 &&
                  static_cast<std::uint8_t>(SSignedEntryColumns::kBias + 16) >= 0x80 &&
                  static_cast<std::uint8_t>(SSignedEntryColumns::kBias + SPieceEntryColumns::kNever - 16) < 0x80 &&
                  static_cast<std::uint8_t>(SSignedEntryColumns::kBias + SPieceEntryColumns::kNever) < 0x80,
              "the bias sets the sign bit of reached rows' bytes alone");

// Each byte SPieceEntryColumns::kNever where its bit of the index is set,
// else 0, lowest bit in the lowest byte: the rows a piece leaves out, as the
// bytes that mark its first columns unreached.
struct SByteNevers {
  std::uint64_t masks[256];
  constexpr SByteNevers() : masks() {
    for (int i = 0; i < 256; ++i) {
      for (int b = 0; b < 8; ++b) {
        if ((i >> b & 1) != 0) masks[i] |= std::uint64_t{SPieceEntryColumns::kNever} << (8 * b);
      }
    }
  }
};

// The sub-rows lo .. hi (0 <= lo <= hi <= 16) as bits, row 16 left out.
struct SRowSpans {
  std::uint16_t masks[17][32];
  constexpr SRowSpans() : masks() {
    for (int lo = 0; lo <= 16; ++lo) {
      for (int hi = lo; hi <= 16; ++hi) masks[lo][hi] = static_cast<std::uint16_t>(((2u << hi) - 1u) & ~((1u << lo) - 1u) & 0xFFFFu);
    }
  }
};
inline constexpr SRowSpans kRowSpans{};

// Sixteen bytes of one value, to load rather than broadcast: a column 0 ..
// 16 less kSignedEntryColumns' bias and, by a step's sign, +1 and -1.
struct SByteFills {
  alignas(16) std::uint8_t unbiasedColumns[17][16];
  alignas(16) std::uint8_t steps[2][16];
  constexpr SByteFills() : unbiasedColumns(), steps() {
    for (int v = 0; v <= 16; ++v) {
      for (int k = 0; k < 16; ++k) unbiasedColumns[v][k] = static_cast<std::uint8_t>(v - SSignedEntryColumns::kBias);
    }
    for (int k = 0; k < 16; ++k) {
      steps[0][k] = 1;
      steps[1][k] = 0xFF;
    }
  }
};

// The tables the sweep reads at every piece, in one object: their addresses
// are then one base and offsets, a single register rather than three.
struct SSweepTables {
  SSignedEntryColumns signedColumns;
  SByteFills fills;
  SByteNevers nevers;
};
inline constexpr SSweepTables kSweepTables{};
inline constexpr const SSignedEntryColumns& kSignedEntryColumns = kSweepTables.signedColumns;
inline constexpr const SByteFills& kByteFills = kSweepTables.fills;
inline constexpr const SByteNevers& kByteNevers = kSweepTables.nevers;

class CCellStoreAliased;

class CCellStoreAA : public CCellStoreT<SCellAA> {
  // The aliased store cuts segments into pixel pieces with the same walk.
  friend class CCellStoreAliased;

 public:
  using Cell = SCellAA;

  explicit CCellStoreAA(unsigned blockLimit = kDefaultBlockLimit) : CCellStoreT<SCellAA>(blockLimit) { ResetCell(); }

  static std::int64_t SortKey(const SCellAA& cell) { return SCellAA::SortKey(cell); }

  // The sweep reads the row mask of a cell's sloped neighbours of the same
  // direction, written when they were swept: which of two such neighbours of
  // equal keys comes first can change a cover, unless OrderFree proves it
  // cannot. Elsewhere the order of equal keys cannot: a pixel's cells add up
  // in any order, and the row mask a cell writes does not depend on the
  // order (it follows from the cell and its flat neighbours alone).
  static bool TiesMatter(const SCellAA& cell) {
    if (cell.deltaY == 0) return false;
    const std::int64_t key = SortKey(cell);
    const auto tied = [&](const SCellAA* n) {
      return n != nullptr && n != &cell && n->deltaY != 0 && SameDirection(n, &cell) && SortKey(*n) == key &&
             !OrderFree(cell, *n);
    };
    return tied(cell.prev) || tied(cell.next);
  }

  // Whether the sweep adds the same whichever of two linked, sloped cells of
  // one direction and one key comes first. Most such pairs (an outline vertex
  // in the pixel) are a vertical cell and the cell that starts at its end:
  //   The one swept first adds its rows; the other leaves out the rows in the
  //   first's row mask. A vertical cell a from row ya to row v and a cell b
  //   from v on in the same direction share row v alone, and their masks hold
  //   only their own rows, so the order can change row v only, as added by a
  //   or by b (v = 16, the row below the pixel, is never added).
  //   Row v is added by exactly one of them in either order when nothing else
  //   touches it: no other neighbour of a or b is a sloped cell crossing row
  //   v (its mask could leave v out of either) or a flat cell on row v (the
  //   flat rules drop v from a mask or cut it short). Then a adds v from its
  //   column, b from its first column in row v; when the two are the same
  //   column the cover is the same in both orders.
  //   The other rows of a and b, and every other cell, never read a or b's
  //   mask at row v, so no other order changes through this pair.
  // The test reads only the cells, so a link the clipper made between cells
  // that do not meet is judged the same way: it passes only when the cells'
  // own numbers say they meet at row v.
  static bool OrderFree(const SCellAA& a, const SCellAA& b) { return JoinsAtColumn(a, b) || JoinsAtColumn(b, a); }

 private:
  // a is vertical and ends where b starts, b's first row starts at a's
  // column, and no other neighbour of a or b touches that row.
  static bool JoinsAtColumn(const SCellAA& a, const SCellAA& b) {
    if (a.deltaX != 0 || a.entryX != b.entryX || a.entryY + a.deltaY != b.entryY) return false;
    const int row = b.entryY;
    if (row >= 16) return true;
    if (FirstColumn(b, row) != a.entryX) return false;
    return !OthersTouchRow(a, &b, row) && !OthersTouchRow(b, &a, row);
  }

  // The first sample column of cell p's run in its row `row` (one of its
  // rows), as the sweep walks it.
  static int FirstColumn(const SCellAA& p, int row) {
    int xl = p.entryX;
    int yl = p.entryY;
    int xr = p.entryX + p.deltaX;
    int yr = p.entryY + p.deltaY;
    if (p.deltaX < 0) {
      std::swap(xl, xr);
      std::swap(yl, yr);
    }
    const int ady = yr > yl ? yr - yl : yl - yr;
    const int i = row > yl ? row - yl : yl - row;
    return xl + kPieceColumns.offsets[xr - xl][ady][i];
  }

  // Whether a neighbour of p other than partner crosses row `row` (sloped) or
  // lies on it (flat); p itself as its own neighbour counts.
  static bool OthersTouchRow(const SCellAA& p, const SCellAA* partner, int row) {
    for (const SCellAA* n : {p.prev, p.next}) {
      if (n == nullptr || n == partner) continue;
      const int from = n->entryY;
      const int to = n->entryY + n->deltaY;
      if ((from <= row && row <= to) || (to <= row && row <= from)) return true;
    }
    return false;
  }

 public:

  void Reset() {
    ResetStorage();
    ResetCell();
  }

  // Empties the current cell and forgets the contour.
  void ResetCell() {
    m_cur = SCellAA{};
    m_cur.x = m_cur.y = 0x7FFFFFFF;
    m_segment = -1;
    m_firstSegment = -1;
    m_contourOpen = false;
    m_head = nullptr;
    m_tail = nullptr;
    m_segmentFinished = false;
  }

  // Stores the current cell if it holds anything and parks the position. The
  // parked cell is emptied, so it is never stored twice.
  void FlushCell() {
    OfferCell();
    m_cur = SCellAA{};
    m_cur.x = m_cur.y = 0x7FFFFFFF;
    m_segmentFinished = false;
  }

  // What the clipper tells the store about the segment parts it passes on.
  void OnSegmentVisible() { m_startClipped = m_endClipped = false; }
  void OnSegmentStart() { m_startClipped = m_endClipped = false; }
  void OnSegmentDropped() { m_startClipped = m_endClipped = true; }
  void OnEndpointClipped(bool atStart) { (atStart ? m_startClipped : m_endClipped) = true; }
  void OnContourStart() { m_contourStartPending = true; }
  void OnContourClose() { m_closePending = true; }

  // Line of a segment the clipper left alone, in a contour of such segments
  // each starting where the one before ended (a contour's first at its
  // start): no end of it lies on the clip box.
  void LineWithin(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) { Line<false, true>(x1, y1, x2, y2); }

  // Adds one segment in subpixels (already clipped). TWalked, for tests, cuts
  // every segment that leaves its pixel by the general walk, which the direct
  // paths for short steps must match cell for cell. TWithin: the segment is
  // one of LineWithin's, so its start was counted in the bounds as the end
  // of the segment before, unless it starts a contour, and the clipper's
  // marks are all clear.
  template <bool TWalked = false, bool TWithin = false>
  void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    // Most segments of small outlines lie within one pixel: one piece, from
    // (x1, y1) to (x2, y2) in the pixel's subpixels, whichever way it runs.
    const bool inPixel = (static_cast<std::uint32_t>(x1 ^ x2) | static_cast<std::uint32_t>(y1 ^ y2)) < 16u;
    // (A segment within one pixel is never that wide: one test, taken almost
    // never, rather than a second on inPixel.)
    const std::int64_t wide = static_cast<std::int64_t>(x2) - x1;
    if (static_cast<std::uint64_t>(wide + 0x3FFFF) > 0x7FFFEu) {
      // Split while 16384 pixels wide or more, so the walks' products stay small.
      const auto cx = static_cast<std::int32_t>((static_cast<std::int64_t>(x1) + x2) >> 1);
      const auto cy = static_cast<std::int32_t>((static_cast<std::int64_t>(y1) + y2) >> 1);
      Line<TWalked, TWithin>(x1, y1, cx, cy);
      Line<TWalked, TWithin>(cx, cy, x2, y2);
      return;
    }
    // The start is counted here (within a contour of LineWithin's only a
    // contour's first, the others being the ends before), the end below for
    // a segment that leaves its first pixel: one within it ends in the pixel
    // its start counts.
    if constexpr (TWithin) {
      if (m_contourStartPending) AddBounds(x1 >> 4, y1 >> 4);
    } else {
      AddBoundsBranching(x1 >> 4, y1 >> 4);
    }
    MoveCell(x1 >> 4, y1 >> 4);
    if (m_closePending) {
      m_contourOpen = false;
      m_closePending = false;
    }
    ++m_segment;
    m_segmentFinished = false;
    if (m_contourStartPending) {
      ++m_segment;
      m_firstSegment = m_segment;
      m_head = m_tail = nullptr;
      m_contourOpen = true;
      m_contourStartPending = false;
      m_startClipCarried = false;
    }
    // Where the clipper cut a segment's start is marked on its first cell.
    const auto markStart = [this] {
      if (!TWithin && (m_startClipped || m_startClipCarried)) {
        m_cur.startsOnClip = true;
        m_startClipCarried = false;
      }
    };
    // The steps of pixel column and row from start to end plus one: 0 .. 2
    // for a step into the neighbouring one either way or none.
    const auto columnStep = static_cast<std::uint32_t>((x2 >> 4) - (x1 >> 4) + 1);
    const auto rowStep = static_cast<std::uint32_t>((y2 >> 4) - (y1 >> 4) + 1);
    if (inPixel) {
      // (A segment of length zero lies within its pixel: asked only here.)
      if (x1 == x2 && y1 == y2 && m_contourOpen) {
        // A zero-length segment inside an open contour adds nothing; where
        // the clipper cut is carried on to the neighbours.
        --m_segment;
        if constexpr (!TWithin) {
          if (m_endClipped && !m_startClipped && m_tail != nullptr) m_tail->endsOnClip = true;
          if (m_startClipped) m_startClipCarried = true;
        }
        return;
      }
      markStart();
      // The piece the walks would give: a leftward one reversed is the same.
      m_cur.entryX = static_cast<std::uint8_t>(x1 & 15);
      m_cur.deltaX = static_cast<std::int8_t>(x2 - x1);
      m_cur.entryY = static_cast<std::uint8_t>(y1 & 15);
      m_cur.deltaY = static_cast<std::int8_t>(y2 - y1);
    } else {
      markStart();
      // Past the first pixel: the end's pixel is counted in the bounds. The
      // start's pixel is in them already (counted here, or as the end of
      // the segment before), so an end one pixel over can move only the
      // bounds on its side of the start: those alone are asked.
      constexpr bool branching = !TWithin;
      if (!TWalked && rowStep == 1u && columnStep <= 2u) {
        // Within one pixel row into the next pixel either way, common along
        // small outlines: the two pieces the walks would give, a leftward pair
        // reversed and applied last to first, written here.
        SPiece first;
        SPiece second;
        if (x2 >= x1) {
          AddBound<1, branching>(x2 >> 4);
          TwoPieces(x1, y1 & 15, x2, y2 & 15, first, second);
          WritePiece(first);
          MoveCell<true>(m_cur.x + 1, m_cur.y);
          WritePiece(second);
        } else {
          AddBound<0, branching>(x2 >> 4);
          TwoPieces(x2, y2 & 15, x1, y1 & 15, first, second);
          WritePiece(Reversed(second));
          MoveCell<true>(m_cur.x - 1, m_cur.y);
          WritePiece(Reversed(first));
        }
      } else if (!TWalked && columnStep == 1u && rowStep <= 2u) {
        // Within one pixel column into the next row either way: as above.
        SPiece first;
        SPiece second;
        if (y2 >= y1) {
          AddBound<3, branching>(y2 >> 4);
        } else {
          AddBound<2, branching>(y2 >> 4);
        }
        if (x2 >= x1) {
          TwoRowPieces(x1, y1, x2, y2, first, second);
          WritePiece(first);
          MoveCell<true>(m_cur.x, m_cur.y + second.yStep);
          WritePiece(second);
        } else {
          TwoRowPieces(x2, y2, x1, y1, first, second);
          WritePiece(Reversed(second));
          MoveCell<true>(m_cur.x, m_cur.y - second.yStep);
          WritePiece(Reversed(first));
        }
      } else if (!TWalked && (columnStep <= 2u) & (rowStep <= 2u)) {
        // Into the pixel diagonally beside the first, either way, through the
        // one beside or below (above) it, common along glyph outlines: the
        // three pieces the walks would give, applied as they apply theirs.
        SPiece pieces[3];
        if (y2 >= y1) {
          AddBound<3, branching>(y2 >> 4);
        } else {
          AddBound<2, branching>(y2 >> 4);
        }
        if (x2 >= x1) {
          AddBound<1, branching>(x2 >> 4);
          ThreePieces(x1, y1, x2, y2, pieces);
          WritePiece(pieces[0]);
          MoveCell<true>(m_cur.x + pieces[1].xStep, m_cur.y + pieces[1].yStep);
          WritePiece(pieces[1]);
          MoveCell<true>(m_cur.x + pieces[2].xStep, m_cur.y + pieces[2].yStep);
          WritePiece(pieces[2]);
        } else {
          AddBound<0, branching>(x2 >> 4);
          ThreePieces(x2, y2, x1, y1, pieces);
          WritePiece(Reversed(pieces[2]));
          MoveCell<true>(m_cur.x - pieces[2].xStep, m_cur.y - pieces[2].yStep);
          WritePiece(Reversed(pieces[1]));
          MoveCell<true>(m_cur.x - pieces[1].xStep, m_cur.y - pieces[1].yStep);
          WritePiece(Reversed(pieces[0]));
        }
      } else {
        // Farther: every side is asked.
        if constexpr (TWithin) {
          AddBounds(x2 >> 4, y2 >> 4);
        } else {
          AddBoundsBranching(x2 >> 4, y2 >> 4);
        }
        if (x2 >= x1) {
          m_first = true;
          WalkRows(x1, y1, x2, y2, [this](const SPiece& piece) { ApplyForward(piece); });
        } else {
          // The walk runs from the end with the smaller x; its pieces are
          // applied last to first, each reversed.
          m_pieceCount = 0;
          WalkRows(x2, y2, x1, y1, [this](const SPiece& piece) __attribute__((always_inline)) {
            if (m_pieceCount == m_pieces.size()) GrowPieces();
            m_pieces[m_pieceCount++] = piece;
          });
          ApplyReversed();
        }
      }
    }
    if (!TWithin && m_endClipped) m_cur.endsOnClip = true;
    if (!m_contourOpen && m_head != nullptr && m_head->y == m_cur.y && !(m_cur.endsOnClip && m_head->startsOnClip)) {
      m_cur.next = m_head;
    }
    m_segmentFinished = true;
  }

  // Clears the row masks a sweep wrote, so a second sweep starts afresh.
  void ClearRowMasks() {
    ForEachCell([](SCellAA& cell) { cell.rowMask = 0; });
  }

  // Turns pixel row y into cells and spans of the scanline; rule 0 non-zero,
  // 1 even-odd.
  template <class TScanline>
  void SweepRow(std::int32_t y, std::uint32_t rule, TScanline& scanline) const {
    std::uint32_t count = 0;
    const IndexEntry* cells = RowCells(y, &count);
    if (count == 0) return;
    // A carry is the sum of at most one step from each cell swept before its
    // pixel, so in a row of no more than 127 cells every counter fits 8 bits
    // and Room need not be asked: nearly every row.
    if (rule != 1 && count <= 127) {
      SweepShortRow(cells, count, scanline);
    } else {
      SweepOtherRow(cells, count, rule, scanline);
    }
  }

  // The current cell and contour state, for tests.
  const SCellAA& CurrentCell() const { return m_cur; }
  const SCellAA* Head() const { return m_head; }
  const SCellAA* Tail() const { return m_tail; }

 private:
  struct SPiece {
    std::int32_t xStep;
    std::int8_t yStep;
    std::uint8_t entryX;
    std::int8_t deltaX;
    std::uint8_t entryY;
    std::int8_t deltaY;
  };

  // Floor division with a remainder in 0 .. divisor - 1 (divisor > 0). The
  // truncated remainder's sign, as likely one way as the other along an
  // outline, corrects the pair through a mask rather than a branch.
  static void FloorDivMod(std::int64_t value, std::int64_t divisor, std::int64_t& quotient, std::int64_t& rest) {
    const std::int64_t truncated = value % divisor;
    const std::int64_t below = truncated >> 63;  // all ones when negative
    quotient = value / divisor + below;
    rest = truncated + (divisor & below);
  }

  // FloorDivMod of a value and divisor (> 0) that fit 32 bits, as the short
  // steps' pieces give them: the same quotient and remainder from a 32-bit
  // division, which takes fewer cycles than a 64-bit one.
  static void FloorDivModShort(std::int64_t value, std::int64_t divisor, std::int64_t& quotient, std::int64_t& rest) {
    const auto v = static_cast<std::int32_t>(value);
    const auto d = static_cast<std::int32_t>(divisor);
    const std::int32_t truncated = v % d;
    const std::int32_t below = truncated >> 31;  // all ones when negative
    quotient = v / d + below;
    rest = truncated + (d & below);
  }

  static SPiece Piece(std::int64_t xStep, int yStep, std::int64_t entryX, std::int64_t deltaX, std::int64_t entryY,
                      std::int64_t deltaY) {
    return SPiece{static_cast<std::int32_t>(xStep), static_cast<std::int8_t>(yStep),
                  static_cast<std::uint8_t>(entryX), static_cast<std::int8_t>(deltaX),
                  static_cast<std::uint8_t>(entryY), static_cast<std::int8_t>(deltaY)};
  }

  // Pieces from (xa, ya) to (xb, yb) within one pixel row; xa <= xb, ya and yb
  // in 0..16. The first piece carries yStep. A run within one pixel, the
  // usual one of a short or steep segment, is emitted in place; a longer one
  // is cut by WalkCellsAcross.
  template <class F>
  [[gnu::always_inline]] static void WalkCells(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb,
                                               int yStep, F&& emit) {
    if ((xa >> 4) == (xb >> 4)) {
      const std::int64_t fx1 = xa & 15;
      emit(Piece(0, yStep, fx1, (xb & 15) - fx1, ya, yb - ya));
      return;
    }
    WalkCellsAcross(xa, ya, xb, yb, yStep, emit);
  }

  // The two pieces WalkCellsAcross cuts a run (ya, yb in 0..16) into that
  // ends in the pixel right of its first ((xa >> 4) + 1 == (xb >> 4)): split
  // where the run meets the pixels' common edge.
  [[gnu::always_inline]] static void TwoPieces(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb,
                                               SPiece& first, SPiece& second) {
    const std::int64_t fx1 = xa & 15;
    std::int64_t d = 0;
    std::int64_t mod = 0;
    // |yb - ya| <= 16, 16 - fx1 <= 16, 0 < xb - xa < 32.
    FloorDivModShort((yb - ya) * (16 - fx1), xb - xa, d, mod);
    first = Piece(0, 0, fx1, 16 - fx1, ya, d);
    second = Piece(1, 0, 0, xb & 15, ya + d, yb - ya - d);
  }

  // The two pieces WalkRowsAcross cuts a segment into (xa <= xb) that stays
  // in one pixel column and ends in the row below or above its first: split
  // where it meets the rows' common edge.
  [[gnu::always_inline]] static void TwoRowPieces(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb,
                                                  SPiece& first, SPiece& second) {
    const bool down = yb >= ya;
    const std::int64_t fy1 = ya & 15;
    const std::int64_t edge = down ? 16 : 0;
    const std::int64_t dx = xb - xa;
    std::int64_t xFrom = 0;
    std::int64_t mod = 0;
    // 0 <= dx < 32 and 0 < |yb - ya| < 32: the segment ends in a pixel
    // beside or next to its first.
    FloorDivModShort(down ? (16 - fy1) * dx : fy1 * dx, down ? yb - ya : ya - yb, xFrom, mod);
    const std::int64_t fx1 = xa & 15;
    const std::int64_t fx = (xa + xFrom) & 15;
    first = Piece(0, 0, fx1, fx - fx1, fy1, edge - fy1);
    second = Piece(0, down ? 1 : -1, fx, (xb & 15) - fx, 16 - edge, (yb & 15) - (16 - edge));
  }

  // The three pieces WalkRowsAcross cuts a segment into (xa <= xb) that ends
  // in the pixel column right of its first and the row below or above it:
  // the row's edge is met at xFrom, in the first column or the second, and
  // the part of the segment in that column's row crosses into the other
  // column as TwoPieces cuts it. The pieces' steps are the walk's.
  [[gnu::always_inline]] static void ThreePieces(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb,
                                                 SPiece (&pieces)[3]) {
    const bool down = yb >= ya;
    const std::int64_t fy1 = ya & 15;
    const std::int64_t fy2 = yb & 15;
    const std::int64_t edge = down ? 16 : 0;
    const int step = down ? 1 : -1;
    std::int64_t xFrom = 0;
    std::int64_t mod = 0;
    const std::int64_t dx = xb - xa;
    // 0 <= dx < 32 and 0 < |yb - ya| < 32: the segment ends in a pixel
    // beside or next to its first.
    FloorDivModShort(down ? (16 - fy1) * dx : fy1 * dx, down ? yb - ya : ya - yb, xFrom, mod);
    xFrom += xa;
    const std::int64_t fx = xFrom & 15;
    if ((xFrom >> 4) == (xa >> 4)) {
      const std::int64_t fx1 = xa & 15;
      pieces[0] = Piece(0, 0, fx1, fx - fx1, fy1, edge - fy1);
      TwoPieces(xFrom, 16 - edge, xb, fy2, pieces[1], pieces[2]);
      pieces[1].yStep = static_cast<std::int8_t>(step);
    } else {
      TwoPieces(xa, fy1, xFrom, edge, pieces[0], pieces[1]);
      pieces[2] = Piece(0, step, fx, (xb & 15) - fx, 16 - edge, fy2 - (16 - edge));
    }
  }

  // WalkCells of a run that leaves its first pixel.
  template <class F>
  static void WalkCellsAcross(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb, int yStep,
                              F&& emit) {
    const std::int64_t ex1 = xa >> 4;
    const std::int64_t ex2 = xb >> 4;
    const std::int64_t fx1 = xa & 15;
    const std::int64_t dx = xb - xa;
    std::int64_t d = 0;
    std::int64_t mod = 0;
    FloorDivMod((yb - ya) * (16 - fx1), dx, d, mod);
    emit(Piece(0, yStep, fx1, 16 - fx1, ya, d));
    std::int64_t y = ya + d;
    std::int64_t n = 1;
    if (ex1 + 1 < ex2) {
      if (yb == ya) {
        n = ex2 - ex1;
      } else {
        std::int64_t lift = 0;
        std::int64_t rem = 0;
        FloorDivMod(16 * (yb - ya), dx, lift, rem);
        mod -= dx;
        for (std::int64_t cell = ex1 + 1; cell < ex2; ++cell) {
          d = lift;
          mod += rem;
          if (mod >= 0) {
            mod -= dx;
            ++d;
          }
          if (d != 0) {
            emit(Piece(n, 0, 0, 16, y, d));
            y += d;
            n = 1;
          } else {
            ++n;
          }
        }
      }
    }
    emit(Piece(n, 0, 0, xb & 15, y, yb - y));
  }

  // Pieces of the segment (x1, y1)-(x2, y2), x1 <= x2, row by row. A segment
  // within one pixel row is walked in place, one that crosses rows by
  // WalkRowsAcross.
  template <class F>
  [[gnu::always_inline]] static void WalkRows(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                                              F&& emit) {
    if ((y1 >> 4) == (y2 >> 4)) {
      WalkCells(x1, y1 & 15, x2, y2 & 15, 0, emit);
      return;
    }
    WalkRowsAcross(x1, y1, x2, y2, emit);
  }

  // WalkRows of a segment that leaves its first pixel row.
  template <class F>
  static void WalkRowsAcross(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, F&& emit) {
    const std::int64_t ey1 = y1 >> 4;
    const std::int64_t ey2 = y2 >> 4;
    const std::int64_t fy1 = y1 & 15;
    const std::int64_t fy2 = y2 & 15;
    const bool down = y2 >= y1;
    const std::int64_t first = down ? 16 : 0;
    const int step = down ? 1 : -1;
    const std::int64_t dx = x2 - x1;
    if (dx == 0) {
      const std::int64_t fx = x1 & 15;
      emit(Piece(0, 0, fx, 0, fy1, first - fy1));
      for (std::int64_t row = ey1 + step; row != ey2; row += step) {
        emit(Piece(0, step, fx, 0, 16 - first, 2 * first - 16));
      }
      emit(Piece(0, step, fx, 0, 16 - first, fy2 + first - 16));
      return;
    }
    const std::int64_t dy = down ? y2 - y1 : y1 - y2;
    std::int64_t xFrom = 0;
    std::int64_t mod = 0;
    FloorDivMod(down ? (16 - fy1) * dx : fy1 * dx, dy, xFrom, mod);
    xFrom += x1;
    WalkCells(x1, fy1, xFrom, first, 0, emit);
    if (ey1 + step != ey2) {
      std::int64_t lift = 0;
      std::int64_t rem = 0;
      FloorDivMod(16 * dx, dy, lift, rem);
      mod -= dy;
      for (std::int64_t row = ey1 + step; row != ey2; row += step) {
        std::int64_t delta = lift;
        mod += rem;
        if (mod >= 0) {
          mod -= dy;
          ++delta;
        }
        const std::int64_t xTo = xFrom + delta;
        WalkCells(xFrom, 16 - first, xTo, first, step, emit);
        xFrom = xTo;
      }
    }
    WalkCells(xFrom, 16 - first, x2, fy2, step, emit);
  }

  void WritePiece(const SPiece& piece) {
    m_cur.entryX = piece.entryX;
    m_cur.deltaX = piece.deltaX;
    m_cur.entryY = piece.entryY;
    m_cur.deltaY = piece.deltaY;
  }

  void ApplyForward(const SPiece& piece) {
    if (m_first) {
      m_first = false;
    } else {
      MoveCell<true>(m_cur.x + piece.xStep, m_cur.y + piece.yStep);
    }
    WritePiece(piece);
  }

  static SPiece Reversed(const SPiece& p) {
    return SPiece{0, 0, static_cast<std::uint8_t>(p.entryX + p.deltaX), static_cast<std::int8_t>(-p.deltaX),
                  static_cast<std::uint8_t>(p.entryY + p.deltaY), static_cast<std::int8_t>(-p.deltaY)};
  }

  void ApplyReversed() {
    const std::size_t n = m_pieceCount;
    WritePiece(Reversed(m_pieces[n - 1]));
    for (std::size_t i = n - 1; i-- > 0;) {
      const SPiece& after = m_pieces[i + 1];
      MoveCell<true>(m_cur.x - after.xStep, m_cur.y - after.yStep);
      WritePiece(Reversed(m_pieces[i]));
    }
  }

  // Makes room for more pieces of a leftward segment than the buffer holds.
  [[gnu::noinline]] void GrowPieces() { m_pieces.resize(m_pieces.size() < 32 ? 64 : 2 * m_pieces.size()); }

  // Moves the current cell to (cx, cy), storing the one it leaves when that
  // holds anything. Inlined wherever it is called: left out of line, its
  // calls from the walks cost more than its body.
  // TOn: the move is one within a segment, after its first cell, where the
  // segment is never finished (Line clears the mark on starting one and sets
  // it only on leaving it).
  template <bool TOn = false>
  [[gnu::always_inline]] void MoveCell(std::int32_t cx, std::int32_t cy) {
    // A segment's first move finds the segment before finished almost always:
    // that is asked first.
    if ((!TOn && m_segmentFinished) || m_cur.deltaY != 0 || m_cur.x != cx || m_cur.y != cy) {
      OfferCell<TOn>();
      m_cur.x = cx;
      m_cur.y = cy;
      ClearPiece();
    }
    if constexpr (!TOn) m_segmentFinished = false;
    // The current cell's row mask needs no clearing: only the sweep writes
    // row masks, into stored cells, so the current cell's stays the zero it
    // was made with and every cell is stored with a clear one.
    ClearLinks();
  }

  // Empties the current cell's piece and clears its clip marks with a single
  // store, which also writes the row mask's zero (see MoveCell).
  void ClearPiece() {
    static_assert(offsetof(SCellAA, deltaX) == offsetof(SCellAA, entryX) + 1 &&
                      offsetof(SCellAA, entryY) == offsetof(SCellAA, entryX) + 2 &&
                      offsetof(SCellAA, deltaY) == offsetof(SCellAA, entryX) + 3 &&
                      offsetof(SCellAA, startsOnClip) == offsetof(SCellAA, entryX) + 4 &&
                      offsetof(SCellAA, endsOnClip) == offsetof(SCellAA, entryX) + 5 &&
                      offsetof(SCellAA, rowMask) == offsetof(SCellAA, entryX) + 6,
                  "the piece, the clip marks and the row mask fill eight bytes");
    const std::uint64_t none = 0;
    std::memcpy(static_cast<void*>(&m_cur.entryX), &none, sizeof(none));
  }

  // Clears the current cell's prev and next with a single store.
  void ClearLinks() {
    static_assert(offsetof(SCellAA, next) == offsetof(SCellAA, prev) + sizeof(SCellAA*), "the links are side by side");
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&m_cur.prev), _mm_setzero_si128());
#else
    m_cur.prev = m_cur.next = nullptr;
#endif
  }

  // Stores the current cell when it crosses sub-rows, ends a segment or starts
  // on the clip box, and links it along the outline. TOn: as MoveCell's, the
  // segment is not finished.
  template <bool TOn = false>
  [[gnu::always_inline]] void OfferCell() {
    const bool finished = !TOn && m_segmentFinished;
    if (m_cur.deltaY == 0 && !finished && !m_cur.startsOnClip) return;
    SCellAA* slot = AllocateStorage();
    if (slot == nullptr) return;
    // The slot is made a copy of the cell here; before, only its address was
    // stored. The current cell's links are left null (MoveCell clears them
    // with one store, so the copy's load of both takes their value from it
    // rather than waiting for two stores to be written); the slot is linked
    // after.
    ::new (static_cast<void*>(slot)) SCellAA(m_cur);
    if (m_tail != nullptr && m_tail->y == m_cur.y) {
      // Two cells of one row are left unlinked only where the clipper cut
      // between them: the clip marks, almost always clear, are asked first.
      const std::int64_t apart = static_cast<std::int64_t>(m_tail->x) - m_cur.x;
      const bool farApart = apart >= 2 || apart <= -2;
      const bool onRowEdge = m_cur.entryY == 0 || m_cur.entryY == 16;
      if (!(m_cur.startsOnClip && m_tail->endsOnClip && farApart && onRowEdge)) {
        m_tail->next = slot;
        slot->prev = m_tail;
      }
    }
    if (m_segment == m_firstSegment) {
      if (m_head == nullptr) m_head = slot;
    } else if (finished && !m_contourOpen && m_head != nullptr && m_head->y == slot->y &&
               !(slot->endsOnClip && m_head->startsOnClip)) {
      // The outline's loop closes.
      m_head->prev = slot;
      slot->next = m_head;
    }
    m_tail = slot;
  }

#if defined(__SSE2__)
  // Room of sixteen 8-bit carries.
  static std::uint32_t NarrowRoom(__m128i v) {
    const __m128i negative = _mm_cmplt_epi8(v, _mm_setzero_si128());
    // |v| as an unsigned byte (128 for -128), then the largest.
    __m128i most = _mm_sub_epi8(_mm_xor_si128(v, negative), negative);
    most = _mm_max_epu8(most, _mm_srli_si128(most, 8));
    most = _mm_max_epu8(most, _mm_srli_si128(most, 4));
    most = _mm_max_epu8(most, _mm_srli_si128(most, 2));
    most = _mm_max_epu8(most, _mm_srli_si128(most, 1));
    const int m = _mm_cvtsi128_si32(most) & 0xFF;
    return m >= 127 ? 0u : static_cast<std::uint32_t>(127 - m);
  }
#endif

  // The counters carried from pixel to pixel, and what every accumulator
  // answers from them alone.
  template <class TCounter, bool TOdd>
  struct SCarriesT {
    // Whether AddPiece hands the accumulator a piece's first columns
    // (AddFirsts) rather than its rows (AddRows).
    static constexpr bool kTakesFirsts = false;
    TCounter carry[16] = {};
    bool touched = false;

    int CarriedRows() const {
      int n = 0;
      for (TCounter w : carry) n += Covers(w) ? 1 : 0;
      return n;
    }
    // Whether a sample of counter w is covered.
    static bool Covers(TCounter w) { return TOdd ? (w & 1) != 0 : w != 0; }
    // The most cells a pixel may hold and keep every counter within 8 bits:
    // 127 less the largest carry's magnitude (between pixels, counters
    // summed), or 0.
    std::uint32_t Room() const {
#if defined(__SSE2__)
      if constexpr (sizeof(TCounter) == 1) return NarrowRoom(_mm_loadu_si128(reinterpret_cast<const __m128i*>(carry)));
#endif
      int m = 0;
      for (TCounter w : carry) {
        const int magnitude = w < 0 ? -w : w;
        if (magnitude > m) m = magnitude;
      }
      return m >= 127 ? 0u : static_cast<std::uint32_t>(127 - m);
    }
    // The counter carried in sub-row r.
    TCounter Carry(int r) const { return carry[r]; }
    // Takes over the carries of another accumulator between pixels.
    template <class TOther>
    void TakeCarries(const TOther& other) {
      for (int r = 0; r < 16; ++r) carry[r] = static_cast<TCounter>(other.Carry(r));
    }
  };

  // Non-zero: per sub-row, winding counters of the 16 columns and the carry.
  // A piece's rows are runs of columns, so they are added as differences
  // (+direction where a run starts, -direction after it ends unless it reaches
  // the carry) and summed once per pixel, a group of sub-rows side by side. A
  // group no piece touched holds its carried counters throughout the pixel and
  // is not summed. A counter never exceeds the row's number of cells: rows of
  // fewer than 32768 cells count in 16 bits, eight sub-rows to a register,
  // longer ones in 32 bits, four to a register. Within a pixel a counter
  // differs from the carry it started from by at most the pixel's number of
  // cells, so while that and the carries stay within 127 the counters fit 8
  // bits, all sixteen sub-rows in one register (Room says for how many cells).
  // The same counters serve the even-odd rule (TOdd): a sample is covered
  // when its counter is odd. Sums modulo 2^8 keep that bit, so 8-bit counters
  // serve any row.
  template <class TCounter, bool TOdd>
  struct SWindingT : SCarriesT<TCounter, TOdd> {
    static_assert(!TOdd || sizeof(TCounter) == 1, "even-odd counts in 8 bits");
    static constexpr int kGroupRows = 16 / sizeof(TCounter);
    static constexpr int kGroupShift = sizeof(TCounter) == 1 ? 4 : sizeof(TCounter) == 2 ? 3 : 2;
    static constexpr int kGroups = 16 / kGroupRows;
    using Carries = SCarriesT<TCounter, TOdd>;
    using Carries::carry;
    using Carries::Covers;
    using Carries::touched;

    TCounter diff[17][16] = {};
    std::uint32_t groups = 0;  // bit k: the sub-rows of group k have differences

    // What the sweep sets aside for the accumulator: here nothing.
    struct SStorage {};
    SWindingT() = default;
    explicit SWindingT(SStorage&) {}

    void Suffix(int r, int first, int direction) { diff[first][r] += static_cast<TCounter>(direction); }
    // A piece's sample rows: rows yl + ystep * i (i = 0..ady), from column xl
    // + offsets[i] on, less the rows in skip; the row shortRow (when one of
    // them) ends before column shortEnd. lo..hi: the rows it spans (hi <= 15).
    void AddRows(int xl, int yl, int ystep, int adx, int ady, std::uint32_t skip, int shortRow, int shortEnd,
                 int direction, int lo, int hi) {
      const std::uint8_t* offsets = kPieceColumns.offsets[adx][ady];
      for (int i = 0, row = yl; i <= ady; ++i, row += ystep) {
        if ((skip >> row & 1u) != 0) continue;
        const int first = xl + offsets[i];
        if (row != shortRow) {
          Suffix(row, first, direction);
        } else if (first < shortEnd) {
          Run(row, first, shortEnd - 1, direction);
        }
      }
      Rows(lo, hi);
    }
    void Run(int r, int first, int last, int direction) {
      diff[first][r] += static_cast<TCounter>(direction);
      diff[last + 1][r] -= static_cast<TCounter>(direction);
    }
    void Rows(int lo, int hi) {
      groups |= ((2u << (hi >> kGroupShift)) - 1u) & ~((1u << (lo >> kGroupShift)) - 1u);
      touched = true;
    }
    // Count of a pixel whose one cell is sloped.
    [[gnu::always_inline]] int CountOne() { return Count(); }
    [[gnu::always_inline]] int Count() {
      int count = 0;
      if (!touched) {
        for (int r = 0; r < 16; ++r) count += Covers(carry[r]) ? 16 : 0;
        return count;
      }
      touched = false;
      const std::uint32_t active = groups;
      groups = 0;
#if defined(__SSE2__)
      // Lanes of uncovered samples (equal to zero; even under TOdd): all ones
      // in a lane of each.
      const __m128i lowBits = _mm_set1_epi8(TOdd ? 1 : -1);
      const auto zeroLanes = [lowBits](__m128i v) {
        if constexpr (TOdd) return _mm_cmpeq_epi8(_mm_and_si128(v, lowBits), _mm_setzero_si128());
        if constexpr (sizeof(TCounter) == 1) return _mm_cmpeq_epi8(v, _mm_setzero_si128());
        if constexpr (sizeof(TCounter) == 2) return _mm_cmpeq_epi16(v, _mm_setzero_si128());
        return _mm_cmpeq_epi32(v, _mm_setzero_si128());
      };
      const auto add = [](__m128i a, __m128i b) {
        if constexpr (sizeof(TCounter) == 1) return _mm_add_epi8(a, b);
        if constexpr (sizeof(TCounter) == 2) return _mm_add_epi16(a, b);
        return _mm_add_epi32(a, b);
      };
      // Each zero lane sets sizeof(TCounter) bits of the byte mask.
      const auto zeroCount = [](__m128i zeros) {
        const int bits = _mm_movemask_epi8(zeros);
        return (kByteBitCounts.counts[bits & 0xFF] + kByteBitCounts.counts[bits >> 8]) / static_cast<int>(sizeof(TCounter));
      };
      __m128i zeros = _mm_setzero_si128();
      for (int k = 0; k < kGroups; ++k) {
        __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i*>(carry + kGroupRows * k));
        if ((active >> k & 1u) == 0) {
          count += 16 * (kGroupRows - zeroCount(zeroLanes(run)));
          continue;
        }
        count += 16 * kGroupRows;  // less the zero counters below
        for (int c = 0; c < 16; ++c) {
          __m128i* d = reinterpret_cast<__m128i*>(diff[c] + kGroupRows * k);
          run = add(run, _mm_loadu_si128(d));
          // A zero counter adds -1 to the lanes of zeros.
          zeros = add(zeros, zeroLanes(run));
          _mm_storeu_si128(d, _mm_setzero_si128());
        }
        __m128i* d16 = reinterpret_cast<__m128i*>(diff[16] + kGroupRows * k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(carry + kGroupRows * k), add(run, _mm_loadu_si128(d16)));
        _mm_storeu_si128(d16, _mm_setzero_si128());
      }
      // The lanes' sum (each -16 * kGroups .. 0).
      if constexpr (sizeof(TCounter) == 1) {
        const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), zeros), _mm_setzero_si128());
        count -= _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
      } else {
        __m128i sums = sizeof(TCounter) == 2 ? _mm_madd_epi16(zeros, _mm_set1_epi16(1)) : zeros;
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
        count += _mm_cvtsi128_si32(sums);
      }
#else
      for (int r = 0; r < 16; ++r) {
        TCounter run = carry[r];
        if ((active >> (r >> kGroupShift) & 1u) == 0) {
          count += Covers(run) ? 16 : 0;
          continue;
        }
        for (int c = 0; c < 16; ++c) {
          run = static_cast<TCounter>(run + diff[c][r]);
          count += Covers(run) ? 1 : 0;
          diff[c][r] = 0;
        }
        carry[r] = static_cast<TCounter>(run + diff[16][r]);
        diff[16][r] = 0;
      }
#endif
      return count;
    }
  };

  template <class TCounter>
  using SNonZeroT = SWindingT<TCounter, false>;

#if defined(__SSE2__)
  // 8-bit counters kept whole rather than as differences, sixteen sub-rows to
  // a register. A piece adds its direction to each column at or right of its
  // first column in a row. Most pixels hold up to eight pieces: those are kept
  // as their first columns and steps alone, and the pixel is counted from the
  // (at most nine) runs of equal counters they leave in each sub-row. From a
  // ninth on (a piece with a row cut short counts twice), winding[c] holds
  // the sixteen sub-rows' counters of column c. carry holds the counters carried into the
  // pixel, next those carried out of it. The counters are those
  // SWindingT<std::int8_t, TOdd> sums (modulo 2^8, as there).
  template <bool TOdd>
  struct SWinding8T {
    // In the pixel so far: kColumns when winding holds its counters, else
    // the number of pieces kept in firsts and steps. Every piece keeps at
    // least one, so none kept means none added.
    static constexpr int kKept = 8;
    static constexpr int kColumns = kKept + 1;

    // The pieces kept and the columns' counters, apart from the counters
    // carried and the count of pieces: those are read and written at every
    // piece and pixel, and kept apart from what is indexed they stay in
    // registers through a row. firsts, steps and winding are left as they
    // are: SpreadColumns writes winding whole before it is read, and most
    // rows never need it; kept pieces are read only below the count written
    // (pieces).
    struct SStorage {
      __m128i firsts[kKept];
      __m128i steps[kKept];
      __m128i winding[16];
    };

    int pieces = 0;
    __m128i carry;  // the sixteen sub-rows' counters carried into the pixel
    __m128i next;   // and out of it
    SStorage* store;

    explicit SWinding8T(SStorage& storage) : store(&storage) {
      carry = _mm_setzero_si128();
      next = _mm_setzero_si128();
    }

    // The counter carried in sub-row r.
    std::int8_t Carry(int r) const {
      alignas(16) std::int8_t counters[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(counters), carry);
      return counters[r];
    }

    // As SCarriesT::Room.
    std::uint32_t Room() const { return NarrowRoom(carry); }

    // Writes the kept pieces' counters into winding.
    void SpreadColumns() {
      if (pieces == kColumns) return;
      Spread(*store, pieces, carry);
      pieces = kColumns;
    }
    // SpreadColumns of the given pieces and carries, apart from the
    // accumulator, which it leaves in registers.
    [[gnu::noinline]] static void Spread(SStorage& kept, int pieces, __m128i carried) {
      for (int c = 0; c < 16; ++c) {
        const __m128i column = _mm_set1_epi8(static_cast<char>(c));
        __m128i w = carried;
        for (int j = 0; j < pieces; ++j) {
          w = _mm_add_epi8(w, _mm_andnot_si128(_mm_cmpgt_epi8(kept.firsts[j], column), kept.steps[j]));
        }
        kept.winding[c] = w;
      }
    }

    static constexpr bool kTakesFirsts = true;

    // The first column per sub-row of piece p (sloped), kNever + its left
    // end's column in the rows it does not reach, before rows are left out;
    // spans gets the rows it reaches as bits (row 16 left out).
    static __m128i FirstColumns(const SCellAA& p, std::uint32_t& spans) {
      const std::uint8_t* columns = kSignedEntryColumns.Rows(p.deltaX, p.deltaY, p.entryY);
      const __m128i biased = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns));
      // Reached rows' bytes, and only theirs, have their sign bit set.
      spans = static_cast<std::uint32_t>(_mm_movemask_epi8(biased));
      return _mm_add_epi8(biased,
                          _mm_load_si128(reinterpret_cast<const __m128i*>(kByteFills.unbiasedColumns[p.entryX])));
    }

    // Adds piece p's sample rows from its first columns (FirstColumns), less
    // the rows in skip; the row shortRow (when one of them) ends before
    // column shortEnd. falling: 1 when the piece's delta y is negative (its
    // step -1), else 0. spans: the rows it spans as bits (FirstColumns). A
    // row cut short is the piece's step from its first column on and the
    // opposite step from shortEnd on, in that sub-row alone.
    [[gnu::always_inline]] void AddFirsts(__m128i first, const SCellAA& p, std::uint32_t skip, int shortRow,
                                          int shortEnd, std::size_t falling, std::uint32_t spans) {
      bool cut = false;
      if (shortRow >= 0 && (spans >> shortRow & 1u) != 0 && (skip >> shortRow & 1u) == 0) {
        int xl = 0;
        int yl = 0;
        int adx = 0;
        int ady = 0;
        LeftEnd(*Afresh(&p), xl, yl, adx, ady);
        const int i = shortRow > yl ? shortRow - yl : yl - shortRow;
        if (xl + kPieceColumns.offsets[adx][ady][i] < shortEnd) {
          cut = true;
        } else {
          skip |= 1u << shortRow;
        }
      }
      const __m128i never = _mm_set1_epi8(SPieceEntryColumns::kNever);
      const __m128i skipped = _mm_set_epi64x(static_cast<long long>(kByteNevers.masks[skip >> 8 & 0xFFu]),
                                             static_cast<long long>(kByteNevers.masks[skip & 0xFFu]));
      // Past every column where not added: a first column above 16 reads as
      // none, and kNever or-ed into one of at most kNever + 16 keeps it
      // there, below 128.
      first = _mm_or_si128(first, skipped);
      Keep(first, _mm_load_si128(reinterpret_cast<const __m128i*>(kByteFills.steps[falling])));
      if (cut) {
        const std::uint32_t row = 1u << shortRow;
        const __m128i only = _mm_cmpeq_epi8(
            _mm_set_epi64x(static_cast<long long>(kByteNevers.masks[row >> 8 & 0xFFu]),
                           static_cast<long long>(kByteNevers.masks[row & 0xFFu])),
            never);
        const __m128i end = _mm_or_si128(_mm_andnot_si128(only, never),
                                         _mm_and_si128(only, _mm_set1_epi8(static_cast<char>(shortEnd))));
        Keep(end, _mm_load_si128(reinterpret_cast<const __m128i*>(kByteFills.steps[falling ^ 1])));
      }
    }

    // Adds step to every counter at or right of first (per sub-row), and to
    // the counters carried out where first is at most 16.
    [[gnu::always_inline]] void Keep(__m128i first, __m128i step) {
      next = _mm_add_epi8(next, _mm_andnot_si128(_mm_cmpgt_epi8(first, _mm_set1_epi8(16)), step));
      if (pieces < kKept) {
        store->firsts[pieces] = first;
        store->steps[pieces] = step;
        ++pieces;
        return;
      }
      SpreadColumns();
      for (int c = 0; c < 16; ++c) {
        const __m128i before = _mm_cmpgt_epi8(first, _mm_set1_epi8(static_cast<char>(c)));
        store->winding[c] = _mm_add_epi8(store->winding[c], _mm_andnot_si128(before, step));
      }
    }

    [[gnu::always_inline]] int Count() {
      const __m128i zero = _mm_setzero_si128();
      const __m128i lowBits = _mm_set1_epi8(TOdd ? 1 : -1);
      const auto zeroLanes = [&](__m128i w) { return _mm_cmpeq_epi8(_mm_and_si128(w, lowBits), zero); };
      // A pixel of one cell is counted by CountOne; the pixels of more cells
      // Count is asked for keep two pieces most often, which is asked first.
      if (pieces == 2) return CountTwoPieces();
      if (pieces == 1) return CountOnePiece();
      if (pieces == 0) return 16 * CarriedRows();
      if (pieces != kColumns) return CountSorted(carry, zeroLanes);
      __m128i zeros = zero;
      for (const __m128i& w : store->winding) zeros = _mm_add_epi8(zeros, zeroLanes(w));
      const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, zeros), zero);
      const int count = 256 - (_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
      pieces = 0;
      carry = next;
      return count;
    }

    // Count of a pixel of two pieces kept. Per sub-row: the carry left of the
    // first piece's column, carry and that piece's step up to the other's,
    // and both steps from there on.
    [[gnu::always_inline]] int CountTwoPieces() {
      const __m128i zero = _mm_setzero_si128();
      const __m128i lowBits = _mm_set1_epi8(TOdd ? 1 : -1);
      const auto zeroLanes = [&](__m128i w) { return _mm_cmpeq_epi8(_mm_and_si128(w, lowBits), zero); };
      const __m128i sixteen = _mm_set1_epi8(16);
      const __m128i carried = carry;
      const __m128i first0 = _mm_min_epu8(store->firsts[0], sixteen);
      const __m128i first1 = _mm_min_epu8(store->firsts[1], sixteen);
      const __m128i left = _mm_min_epu8(first0, first1);
      const __m128i right = _mm_max_epu8(first0, first1);
      const __m128i zeroFirst = _mm_cmpeq_epi8(left, first0);
      const __m128i middleStep =
          _mm_or_si128(_mm_and_si128(zeroFirst, store->steps[0]), _mm_andnot_si128(zeroFirst, store->steps[1]));
      const __m128i middle = _mm_add_epi8(carried, middleStep);
      const __m128i both = _mm_add_epi8(_mm_add_epi8(carried, store->steps[0]), store->steps[1]);
      __m128i covered = _mm_andnot_si128(zeroLanes(carried), left);
      covered = _mm_add_epi8(covered, _mm_andnot_si128(zeroLanes(middle), _mm_sub_epi8(right, left)));
      covered = _mm_add_epi8(covered, _mm_andnot_si128(zeroLanes(both), _mm_sub_epi8(sixteen, right)));
      const __m128i sums = _mm_sad_epu8(covered, zero);
      pieces = 0;
      carry = next;
      return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }

    // Count of a pixel whose one cell is sloped: nearly always one piece
    // kept, two when the cell's row is cut short.
    [[gnu::always_inline]] int CountOne() { return pieces == 1 ? CountOnePiece() : Count(); }

    // Count of a pixel of one piece kept: the carry left of the piece's
    // column, carry and step from there.
    [[gnu::always_inline]] int CountOnePiece() {
      const __m128i zero = _mm_setzero_si128();
      const __m128i lowBits = _mm_set1_epi8(TOdd ? 1 : -1);
      const auto zeroLanes = [&](__m128i w) { return _mm_cmpeq_epi8(_mm_and_si128(w, lowBits), zero); };
      const __m128i sixteen = _mm_set1_epi8(16);
      const __m128i carried = carry;
      const __m128i first = _mm_min_epu8(store->firsts[0], sixteen);
      __m128i covered = _mm_andnot_si128(zeroLanes(carried), first);
      covered = _mm_add_epi8(covered, _mm_andnot_si128(zeroLanes(_mm_add_epi8(carried, store->steps[0])),
                                                       _mm_sub_epi8(sixteen, first)));
      const __m128i sums = _mm_sad_epu8(covered, zero);
      pieces = 0;
      carry = next;
      return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }

    // Count of three or more kept pieces. Per sub-row the pieces' first
    // columns (at most 16) are sorted, each with its step's sign below it
    // (4 * first, plus 2 for a step of -1); the counter left of the least is
    // the carry, and each first on adds its step. Three pieces are sorted as
    // three, four as four, more as eight; a piece missing stands at column 16
    // and adds to no column.
    template <class TZeroLanes>
    [[gnu::always_inline]] int CountSorted(__m128i carried, const TZeroLanes& zeroLanes) {
      if (pieces == 3) return CountSortedOf<3>(carried, zeroLanes);
      return pieces == 4 ? CountSortedOf<4>(carried, zeroLanes) : CountSortedOf<kKept>(carried, zeroLanes);
    }

    template <int TSorted, class TZeroLanes>
    [[gnu::always_inline]] int CountSortedOf(__m128i carried, const TZeroLanes& zeroLanes) {
      static_assert(TSorted == 3 || TSorted == 4 || TSorted == 8, "a sorting network of three, four or eight");
      const __m128i zero = _mm_setzero_si128();
      const __m128i one = _mm_set1_epi8(1);
      const __m128i sixteen = _mm_set1_epi8(16);
      __m128i keys[TSorted];
      for (int j = 0; j < TSorted; ++j) {
        if (j < pieces) {
          const __m128i first = _mm_min_epu8(store->firsts[j], sixteen);
          const __m128i twice = _mm_add_epi8(first, first);
          keys[j] = _mm_add_epi8(_mm_add_epi8(twice, twice), _mm_sub_epi8(one, store->steps[j]));
        } else {
          keys[j] = _mm_set1_epi8(64);
        }
      }
      const auto order = [&keys](int a, int b) {
        const __m128i low = _mm_min_epu8(keys[a], keys[b]);
        keys[b] = _mm_max_epu8(keys[a], keys[b]);
        keys[a] = low;
      };
      if constexpr (TSorted == 3) {
        order(0, 1);
        order(1, 2);
        order(0, 1);
      } else if constexpr (TSorted == 4) {
        order(0, 1);
        order(2, 3);
        order(0, 2);
        order(1, 3);
        order(1, 2);
      } else {
        // Batcher's odd-even merge of eight.
        order(0, 1);
        order(2, 3);
        order(4, 5);
        order(6, 7);
        order(0, 2);
        order(1, 3);
        order(4, 6);
        order(5, 7);
        order(1, 2);
        order(5, 6);
        order(0, 4);
        order(1, 5);
        order(2, 6);
        order(3, 7);
        order(2, 4);
        order(3, 5);
        order(1, 2);
        order(3, 4);
        order(5, 6);
      }
      const __m128i columnBits = _mm_set1_epi8(0x3F);
      const __m128i signBits = _mm_set1_epi8(3);
      __m128i w = carried;
      __m128i from = zero;
      __m128i covered = zero;
      for (const __m128i& key : keys) {
        const __m128i to = _mm_and_si128(_mm_srli_epi16(key, 2), columnBits);
        covered = _mm_add_epi8(covered, _mm_andnot_si128(zeroLanes(w), _mm_sub_epi8(to, from)));
        w = _mm_add_epi8(w, _mm_sub_epi8(one, _mm_and_si128(key, signBits)));
        from = to;
      }
      covered = _mm_add_epi8(covered, _mm_andnot_si128(zeroLanes(w), _mm_sub_epi8(sixteen, from)));
      const __m128i sums = _mm_sad_epu8(covered, zero);
      pieces = 0;
      carry = next;
      return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }

    // The carried sub-rows covered (after Count): a one per covered sub-row,
    // summed as the counts are.
    int CarriedRows() const {
      const __m128i zero = _mm_setzero_si128();
      const __m128i lowBits = _mm_set1_epi8(TOdd ? 1 : -1);
      const __m128i empty = _mm_cmpeq_epi8(_mm_and_si128(carry, lowBits), zero);
      const __m128i sums = _mm_sad_epu8(_mm_andnot_si128(empty, _mm_set1_epi8(1)), zero);
      return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
  };
  template <bool TOdd>
  using SNarrowT = SWinding8T<TOdd>;
#else
  template <bool TOdd>
  using SNarrowT = SWindingT<std::int8_t, TOdd>;
#endif

  // Stands in for a missing neighbour in AddPiece: sloped, no rows counted.
  static constexpr SCellAA kNoNeighbour{0, 0, 0, 0, 0, 1};
  // Its address, for a conditional move to read from memory rather than
  // take a register.
  static constexpr const SCellAA* kNoNeighbourAddress = &kNoNeighbour;

  // The neighbour n, or kNoNeighbour when there is none: picked without a
  // branch, as either is common. On x86-64 a test and a conditional move,
  // which the compiler, left to itself, makes a branch or a longer mask.
  [[gnu::always_inline]] static const SCellAA* OrNoNeighbour(const SCellAA* n) {
#if defined(__x86_64__)
    asm("test %0, %0\n\tcmovz %1, %0" : "+r"(n) : "m"(kNoNeighbourAddress) : "cc");
    return n;
#else
    const auto at = reinterpret_cast<std::uintptr_t>(n);
    const auto none = reinterpret_cast<std::uintptr_t>(&kNoNeighbour);
    return reinterpret_cast<const SCellAA*>(at | (-static_cast<std::uintptr_t>(at == 0) & none));
#endif
  }

  // Same vertical direction: both delta y >= 0 or both < 0.
  static bool SameDirection(const SCellAA* a, const SCellAA* b) { return (a->deltaY >= 0) == (b->deltaY >= 0); }
  // The row mask of neighbour n when it runs the same way as p, else none:
  // picked by the sign of the deltas' exclusive or, without a branch.
  [[gnu::always_inline]] static std::uint32_t SameDirectionRows(const SCellAA* n, const SCellAA* p) {
    const std::uint32_t rows = n->rowMask;
    return static_cast<std::int8_t>(n->deltaY ^ p->deltaY) < 0 ? 0u : rows;
  }

  // The first cell with delta y != 0 beyond `from`, following next or previous
  // links; the walk stays in one row and gives up after `limit` steps, so a
  // loop of flat cells ends it.
  static const SCellAA* FirstSloped(const SCellAA* from, bool alongNext, std::uint32_t limit) {
    const SCellAA* cell = alongNext ? from->next : from->prev;
    for (std::uint32_t steps = 0; cell != nullptr && steps <= limit; ++steps) {
      if (cell->deltaY != 0) return cell;
      cell = alongNext ? cell->next : cell->prev;
    }
    return nullptr;
  }

  // Adds the sample rows of piece P to the accumulator, less the rows its
  // neighbours along the outline already count; writes P's row mask. Each
  // row is a run of sample columns from the piece to the right edge and the
  // carry, except a row a flat neighbour to the right ends early.
  template <class TAccumulator>
  [[gnu::always_inline]] static void AddPiece(SCellAA* p, TAccumulator& acc, std::uint32_t limit) {
    // Which way a piece runs, and whether it has neighbours, is as likely one
    // way as the other: both are picked without branches.
    const int entryY = p->entryY;
    const int deltaX = p->deltaX;
    const int deltaY = p->deltaY;
    const int backward = deltaX >> 31;  // all ones when the piece runs to the left
    int xl = 0;
    int yl = 0;
    int adx = 0;
    int ady = 0;
    LeftEnd(*p, xl, yl, adx, ady);
    const int down = (deltaY ^ backward) - backward;  // the right end's row less the left end's
    const int ystep = 1 | ((down - 1) >> 31);
    // An accumulator of first columns gets them now, while the piece's ends
    // are at hand. The rows lo .. hi it spans (hi <= 15) as bits: such an
    // accumulator reads them off the columns.
    std::uint32_t spans = 0;
    [[maybe_unused]] const auto first = [&] {
      if constexpr (TAccumulator::kTakesFirsts) {
        return TAccumulator::FirstColumns(*p, spans);
      } else {
        return 0;
      }
    }();
    [[maybe_unused]] int lo = 0;
    [[maybe_unused]] int hi = 0;
    if constexpr (!TAccumulator::kTakesFirsts) {
      const int rising = deltaY >> 31;  // all ones when delta y < 0
      lo = entryY + (deltaY & rising);
      hi = entryY + (deltaY & ~rising);
      spans = kRowSpans.masks[lo][hi];
      if (hi > 15) hi = 15;
    }
    std::uint32_t rowMask = spans;
    // Rows left out (bit 16, the row below the pixel, is never added), and
    // the row cut short on the right with the column its run ends before.
    std::uint32_t skip = 0x10000u;
    int shortRow = -1;
    int shortEnd = 0;

    // Writes P's row mask and hands its rows to the accumulator.
    const auto add = [&](std::uint32_t rows, std::uint32_t left, int cutRow,
                         int cutEnd) __attribute__((always_inline)) {
      p->rowMask = static_cast<std::uint16_t>(rows);
      if constexpr (TAccumulator::kTakesFirsts) {
        const auto falling = static_cast<std::size_t>(static_cast<std::uint32_t>(deltaY) >> 31);
        acc.AddFirsts(first, *p, left, cutRow, cutEnd, falling, spans);
      } else {
        acc.AddRows(xl, yl, ystep, adx, ady, left, cutRow, cutEnd, 1 | (deltaY >> 31), lo, hi);
      }
    };

    const bool forward = backward == 0;
    // The neighbours along the outline; a missing one reads as a sloped one
    // with no rows.
    const SCellAA* before = OrNoNeighbour(p->prev);
    const SCellAA* after = OrNoNeighbour(p->next);
    // Both are sloped when the product of their delta y bytes, read unsigned
    // (each below 256), is not zero: one multiply and one test.
    if (static_cast<std::uint8_t>(before->deltaY) * static_cast<std::uint8_t>(after->deltaY) != 0) {
      // Most pieces: both sloped, each leaving out the rows it counted when
      // it runs the same way; which one lies left does not matter.
      skip |= SameDirectionRows(before, p) | SameDirectionRows(after, p);
      if constexpr (TAccumulator::kTakesFirsts) {
        // No row is cut short: the intake of first columns is made here on
        // its own, without the test for one.
        add(rowMask, skip, -1, 0);
        return;
      }
    } else {
      // The neighbour before the piece's left end and after its right end,
      // read again: what the common way read need not be kept for this one.
      const SCellAA* again = Afresh(p);
      const SCellAA* left = OrNoNeighbour(forward ? again->prev : again->next);
      const SCellAA* right = OrNoNeighbour(forward ? again->next : again->prev);
      if (left->deltaY != 0) {
        skip |= SameDirectionRows(left, p);
      } else {
        // A flat neighbour: its sample row is counted once, by the piece
        // whose direction the outline keeps.
        const SCellAA* beyond = FirstSloped(left, !forward, limit);
        if (beyond != nullptr) {
          // Both ends are read anyway: tested together, without a branch.
          const int k = left->entryY;
          const bool above = (beyond->entryY > k) | (beyond->entryY + beyond->deltaY > k);
          const bool same = SameDirection(beyond, Afresh(p));
          if (above != same) {
            skip |= 1u << k;
            rowMask &= ~(1u << k);
          }
        }
      }
      if (right->deltaY != 0) {
        skip |= SameDirectionRows(right, p);
      } else {
        // Whether one of the piece's ends lies past the flat row is asked
        // first, both at once: when neither does, the walk along the row is
        // not needed.
        const int k = right->entryY;
        const SCellAA* q = Afresh(p);
        const bool above = (q->entryY > k) | (q->entryY + q->deltaY > k);
        if (above && FirstSloped(right, forward, limit) != nullptr) {
          shortRow = k;
          shortEnd = q->entryX + (q->deltaX > 0 ? q->deltaX : 0) - 1;
          rowMask &= ~(1u << k);
        }
      }
      if constexpr (TAccumulator::kTakesFirsts) {
        add(rowMask, skip, shortRow, shortEnd);
        return;
      }
    }
    // The accumulators of rows take every piece at this one place: the
    // rows are walked there, and one call keeps their code once.
    if constexpr (!TAccumulator::kTakesFirsts) add(rowMask, skip, shortRow, shortEnd);
  }

  // The same cell, to read its fields afresh: the rare cases that read a
  // piece again do so through it, so that the sweep need not keep what it
  // read of the piece before for them (the empty asm hides that the pointer
  // is unchanged).
  [[gnu::always_inline]] static const SCellAA* Afresh(const SCellAA* p) {
    asm("" : "+r"(p));
    return p;
  }

  // A piece's left end (xl, yl) and its spans in columns and rows, as the
  // sweep walks it.
  [[gnu::always_inline]] static void LeftEnd(const SCellAA& p, int& xl, int& yl, int& adx, int& ady) {
    const int deltaX = p.deltaX;
    const int deltaY = p.deltaY;
    const int backward = deltaX >> 31;
    xl = p.entryX + (deltaX & backward);
    yl = p.entryY + (deltaY & backward);
    adx = (deltaX ^ backward) - backward;
    const int down = (deltaY ^ backward) - backward;
    ady = (down ^ (down >> 31)) - (down >> 31);
  }

  // No limit on a pixel's number of cells.
  static constexpr std::uint32_t kAnyCells = 0xFFFFFFFFu;

  // Stores of up to this many cells (32 KB) are swept without prefetching:
  // their cells, just written, are still in the cache.
  static constexpr std::uint32_t kPrefetchCells = 1024;

  // Sweeps cells[from, count) into the scanline, a pixel at a time, and
  // returns count; or stops before a pixel of more cells than room() says
  // the accumulator can take, and returns its first cell.
  template <class TAccumulator, class TScanline, class TRoom>
  std::uint32_t SweepCells(const IndexEntry* cells, std::uint32_t count, TAccumulator& acc, TScanline& scanline,
                           TRoom room, std::uint32_t from = 0) const {
    // Decided once for the row rather than asked at every cell.
    if (Count() > kPrefetchCells) return SweepCellsFetching(cells, count, acc, scanline, room, from);
    return SweepCellsOf<false>(cells, count, acc, scanline, room, from);
  }

  // SweepRow's non-zero sweep of a row of no more than 127 cells, nearly
  // every row: one function in every binary, whatever the compiler would
  // choose, that makes the accumulator in registers rather than having it
  // copied in and out of a call at each row.
  template <class TScanline>
  [[gnu::noinline]] void SweepShortRow(const IndexEntry* cells, std::uint32_t count, TScanline& scanline) const {
    typename SNarrowT<false>::SStorage storage;
    const auto any = [](const auto&) { return kAnyCells; };
    if (Count() > kPrefetchCells) {
      SNarrowT<false> fetched(storage);
      SweepCellsFetching(cells, count, fetched, scanline, any, 0);
    } else {
      SNarrowT<false> narrow(storage);
      SweepCellsWith<false>(cells, count, narrow, scanline, any, 0);
    }
  }

  // SweepRow's other rows: even-odd, and non-zero rows of more than 127
  // cells.
  template <class TScanline>
  [[gnu::noinline]] void SweepOtherRow(const IndexEntry* cells, std::uint32_t count, std::uint32_t rule,
                                       TScanline& scanline) const {
    if (rule == 1) {
      // Even-odd needs only each counter's lowest bit, which 8-bit counters
      // keep however far they wrap.
      typename SNarrowT<true>::SStorage storage;
      SNarrowT<true> accumulator(storage);
      SweepCells(cells, count, accumulator, scanline, [](const auto&) { return kAnyCells; });
    } else if (count < 32768) {
      // 8-bit counters while they fit, 16 bits from the pixel where they may
      // not.
      typename SNarrowT<false>::SStorage storage;
      SNarrowT<false> narrow(storage);
      const std::uint32_t rest =
          SweepCells(cells, count, narrow, scanline, [](const auto& accumulator) { return accumulator.Room(); });
      if (rest < count) {
        SNonZeroT<std::int16_t> accumulator;
        accumulator.TakeCarries(narrow);
        SweepCells(cells, count, accumulator, scanline, [](const auto&) { return kAnyCells; }, rest);
      }
    } else {
      SNonZeroT<std::int32_t> accumulator;
      SweepCells(cells, count, accumulator, scanline, [](const auto&) { return kAnyCells; });
    }
  }

  // SweepCells of a big store, kept out of line.
  template <class TAccumulator, class TScanline, class TRoom>
  [[gnu::noinline]] std::uint32_t SweepCellsFetching(const IndexEntry* cells, std::uint32_t count, TAccumulator& acc,
                                                     TScanline& scanline, TRoom room, std::uint32_t from) const {
    return SweepCellsOf<true>(cells, count, acc, scanline, room, from);
  }

  // SweepCells with or without prefetching the cells ahead (TFetch). An
  // accumulator of first columns is swept as a copy whose address is never
  // taken, so that what it carries from piece to piece and pixel to pixel
  // stays in registers.
  template <bool TFetch, class TAccumulator, class TScanline, class TRoom>
  std::uint32_t SweepCellsOf(const IndexEntry* cells, std::uint32_t count, TAccumulator& acc, TScanline& scanline,
                             TRoom room, std::uint32_t from) const {
    if constexpr (TAccumulator::kTakesFirsts) {
      TAccumulator local = acc;
      const std::uint32_t swept = SweepCellsWith<TFetch>(cells, count, local, scanline, room, from);
      acc = local;
      return swept;
    } else {
      return SweepCellsWith<TFetch>(cells, count, acc, scanline, room, from);
    }
  }

  // SweepCellsOf's sweep into acc.
  template <bool TFetch, class TAccumulator, class TScanline, class TRoom>
  [[gnu::always_inline]] std::uint32_t SweepCellsWith(const IndexEntry* cells, std::uint32_t count, TAccumulator& acc,
                                                      TScanline& scanline, TRoom room, std::uint32_t from) const {
    constexpr std::uint32_t kAhead = 16;
    constexpr bool fetch = TFetch;
    if constexpr (fetch) {
      for (std::uint32_t k = from; k < from + kAhead && k < count; ++k) __builtin_prefetch(cells[k].cell);
    }
    const IndexEntry* entry = cells + from;
    const IndexEntry* const end = cells + count;
    if (entry >= end) return count;
    std::int64_t column = entry->key >> SCellAA::kKeyColumnShift;
    for (;;) {
      const auto x = static_cast<std::int32_t>(column);
      // The keys are sorted: the pixel holds at most `most` cells when the
      // cell that many on is in a later column.
      const std::uint32_t most = room(acc);
      if (most < static_cast<std::uint32_t>(end - entry) && (entry[most].key >> SCellAA::kKeyColumnShift) == column) {
        return static_cast<std::uint32_t>(entry - cells);
      }
      // The column of the cell after the pixel's, read once for the loop's
      // test and the gap.
      std::int64_t nextColumn = 0;
      int covered = 0;
      {
        if constexpr (fetch) {
          if (end - entry > kAhead) __builtin_prefetch(entry[kAhead].cell);
        }
        SCellAA* p = entry->cell;
        const bool sloped = p->deltaY != 0;
        if (sloped) AddPiece(p, acc, count);
        ++entry;
        // Most pixels hold one piece: the loop for more is entered only when
        // the next key is in the same column. A pixel of one sloped cell is
        // counted as such, known here rather than asked of the accumulator
        // first.
        if (entry < end && (nextColumn = entry->key >> SCellAA::kKeyColumnShift) == column) {
          do {
            if constexpr (fetch) {
              if (end - entry > kAhead) __builtin_prefetch(entry[kAhead].cell);
            }
            SCellAA* q = entry->cell;
            if (q->deltaY != 0) AddPiece(q, acc, count);
            ++entry;
          } while (entry < end && (nextColumn = entry->key >> SCellAA::kKeyColumnShift) == column);
          covered = acc.Count();
        } else if (sloped && !fetch) {
          // (Not in a big store's sweep, where the accumulator's own
          // dispatch costs less than the split.)
          covered = acc.CountOne();
        } else {
          covered = acc.Count();
        }
      }
      if (covered > 0) scanline.add_cell(x, static_cast<unsigned>(covered > 255 ? 255 : covered));
      if (entry == end) break;
      const std::int64_t gap = nextColumn - column - 1;
      if (gap > 0) {
        const int cover = 16 * acc.CarriedRows();
        if (cover > 0) {
          scanline.add_span(x + 1, static_cast<unsigned>(gap), static_cast<unsigned>(cover > 255 ? 255 : cover));
        }
      }
      column = nextColumn;
    }
    return count;
  }

  SCellAA m_cur;
  bool m_contourStartPending = false;
  bool m_closePending = false;
  bool m_endClipped = false;
  bool m_startClipped = false;
  bool m_startClipCarried = false;
  std::int32_t m_segment = -1;
  std::int32_t m_firstSegment = -1;
  bool m_contourOpen = false;
  SCellAA* m_head = nullptr;
  SCellAA* m_tail = nullptr;
  bool m_segmentFinished = false;
  bool m_first = false;
  // The pieces of a leftward segment, m_pieceCount of them, in walk order.
  std::vector<SPiece> m_pieces;
  std::size_t m_pieceCount = 0;
};

}  // namespace Korv
