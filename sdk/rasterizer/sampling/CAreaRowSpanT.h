// The steps of an area span through the render's memo that depend on the
// tile mode alone, not on the output or the source layout: the span's y half
// and rows, and a pixel's x half and visible columns the first time the memo
// needs them. They run once a span or once a memo, so they are kept out of
// line and compiled once for a tile mode, instead of inline in each of the
// strategy classes that share it.
#pragma once

#include "CAreaSampleWalkT.h"
#include "CAreaSpanMemo.h"
#include "CAreaWalkScratch.h"

namespace Korv {

template <ETileMode Tile>
class CAreaRowSpanT {
 public:
  using Walk = CAreaSampleWalkT<Tile>;
  using State = typename Walk::State;

  [[gnu::noinline]] static typename Walk::SAxisStart StartY(const State& s, double y, double originY) {
    return Walk::StartY(s, y, originY);
  }

  // The rows of a walk from startY on the fast or the general path.
  [[gnu::noinline]] static void CutRows(const State& s, bool fast, double startY, CAreaWalkScratch::SRows& rows) {
    if (fast) {
      Walk::template CutRows<true>(s, startY, rows);
    } else {
      Walk::template CutRows<false>(s, startY, rows);
    }
  }

  // The x half of a pixel's walk, into the memo's entry for it.
  [[gnu::noinline]] static void StartPixel(const State& s, double x, double originX, CAreaSpanMemo::SPixel& p) {
    const typename Walk::SAxisStart sx = Walk::StartX(s, x, originX);
    p.Ok = sx.Ok;
    p.FastOk = sx.FastOk;
    p.Start = sx.Start;
    p.FastStart = sx.FastStart;
    p.Known = true;
  }

  // Cuts the visible columns of pixel `p` on the path into `cols` and keeps
  // them in the memo at `at`: what it returns counts them in `cols` (until
  // the next cut there). `at` ends kUnlisted when they do not fit a list,
  // and stays kUnknown when the memo's lists are full.
  template <bool DropsZeros>
  [[gnu::noinline]] static typename Walk::SVisible CutColumns(const State& s, bool fast,
                                                              const CAreaSpanMemo::SPixel& p,
                                                              CAreaWalkScratch::SColumns& cols, CAreaSpanMemo& memo,
                                                              CAreaSpanMemo::SColumns& at) {
    typename Walk::SVisible visible;
    const bool listed = fast ? Walk::template VisibleColumns<true, DropsZeros>(s, p.FastStart, cols, visible)
                             : Walk::template VisibleColumns<false, DropsZeros>(s, p.Start, cols, visible);
    if (!listed) {
      at.From = CAreaSpanMemo::SColumns::kUnlisted;
      return visible;
    }
    const typename Walk::SVisibleCells cells = Walk::VisibleCellsOf(cols, visible);
    memo.Keep(at, cells.HeadOffset, cells.HeadSize, cells.Head, cells.TailOffset, cells.TailSize, cells.Tail,
              cells.RunOffset, cells.RunCount, s.PixelSize);
    return visible;
  }
};

}  // namespace Korv
