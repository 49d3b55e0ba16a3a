// The machinery every scanline rasterizer kind shares: the interface, the
// vertex intake with its automatic close, the line clipper in front of the
// cell store, and the sweep loop. TStore is the kind's cell store; it takes
// segments (Line), the clipper's notifications, and sweeps one row at a time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "CException.h"
#include "CLineClipper.h"
#include "CRectangleCoverage.h"
#include "CUnknownImplT.h"
#include "IScanlineRasterizer.h"
#include "RasterSubpixel.h"

namespace Korv {

class CCellStoreAA;

template <class TStore, bool TAutoClose = true, std::int32_t TAliased = 0, class TClipper = CLineClipper>
class CScanlineRasterizerT : public CUnknownImplT<IScanlineRasterizer, IID_IScanlineRasterizer> {
 public:
  // blockLimit: the most blocks of cells the store may hold (4096 cells each).
  explicit CScanlineRasterizerT(unsigned blockLimit = TStore::kDefaultBlockLimit)
      : m_store(blockLimit), m_blockLimit(blockLimit) {}

  HRESULT Reset() override {
    m_rectangleState = kNoRectangle;
    m_store.Reset();
    m_status = kInitial;
    return S_OK;
  }

  HRESULT AddPath(CRasterCurveSource* source) override {
    if (source == nullptr) return E_POINTER;
    return AddVertices(*source);
  }

  HRESULT AddLinePath(agg::path_storage& path) override {
    CLineReader reader(path);
    return AddVertices(reader);
  }

  HRESULT SetFillingRule(std::uint32_t rule) override {
    if (rule > 1) return E_INVALIDARG;
    m_rule = rule;
    return S_OK;
  }

  HRESULT SetClipBox(const SRect* box) override {
    if (box == nullptr) return E_POINTER;
    Reset();
    const double x = box->X * kSubpixelScale;
    const double y = box->Y * kSubpixelScale;
    const std::int32_t x1 = RoundSubpixel(x);
    const std::int32_t y1 = RoundSubpixel(y);
    const std::int32_t x2 = RoundSubpixel(x + box->Width * kSubpixelScale);
    const std::int32_t y2 = RoundSubpixel(y + box->Height * kSubpixelScale);
    m_clipper.SetClipBox(x1, y1, x2, y2);
    m_clipBox = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    return S_OK;
  }

  bool RewindScanlines() override {
    if (kRectangles && m_rectangleState != kNoRectangle) {
      m_rectangleState = kRectangleSwept;
      m_sweepRow = m_rectangle.MinY();
      return true;
    }
    m_store.ClearDropped();
    if (TAutoClose) ClosePolygon();
    if (m_store.IsSorted()) {
      // A second sweep of the same cells starts from clean row masks.
      m_store.ClearRowMasks();
    } else {
      m_store.FlushCell();
      if (m_store.Dropped()) KORV_THROW(E_OUTOFMEMORY);
      m_store.BuildIndex([](const auto& cell) { return TStore::SortKey(cell); },
                         [](const auto& cell) { return TStore::TiesMatter(cell); });
    }
    if (m_store.Count() == 0) return false;
    m_sweepRow = m_store.MinY();
    return true;
  }

  std::int32_t MinX() override { return m_rectangleState != kNoRectangle ? m_rectangle.MinX() : m_store.MinX(); }
  std::int32_t MaxX() override { return m_rectangleState != kNoRectangle ? m_rectangle.MaxX() : m_store.MaxX(); }

  bool SweepScanline(agg::scanline32_u8* scanline) override {
    if (!m_store.IsSorted()) return kRectangles && SweepRectangle(scanline);
    while (m_sweepRow <= m_store.MaxY()) {
      const auto row = static_cast<std::int32_t>(m_sweepRow++);
      scanline->reset_spans();
      m_store.SweepRow(row, m_rule, *scanline);
      if (scanline->num_spans() != 0) {
        scanline->finalize(row);
        return true;
      }
    }
    return false;
  }

  std::int32_t IsAliased() override { return TAliased; }

  // Closes the open contour with a segment back to its start.
  virtual void ClosePolygon() {
    if constexpr (kRectangles) {
      if (m_rectangleState != kNoRectangle) PassRectangle();
    }
    if (m_status != kLineTo) return;
    m_store.OnContourClose();
    m_clipper.LineTo(m_store, m_startX, m_startY);
    m_status = kClosed;
  }

  // The store, for tests; a rectangle covered directly is first passed to it
  // as it would have been.
  const TStore& Store() const { return const_cast<CScanlineRasterizerT*>(this)->Store(); }
  TStore& Store() {
    if constexpr (kRectangles) PassRectangle();
    return m_store;
  }
  // Adds count vertices (a path's commands and coordinates, in order, none a
  // stop command) as AddLinePath adds those of a path holding the same
  // vertices, without the path.
  [[gnu::always_inline]] HRESULT AddLineVertices(const CRectangleCoverage::SVertex* vertices, int count) {
    CVertexListReader reader(vertices, count);
    return AddVertices(reader);
  }
  // Takes vertices as a list of them would hand them out, one at a time,
  // without the list: move_to, line_to and close_polygon (the end of a
  // closed figure, taken only after a drawing vertex, as the list holds it).
  // TWithin: every vertex is known to lie where the clipper cuts nothing
  // (ClipsNothingWithin), so it is taken without the clipper's tests.
  template <bool TWithin>
  class CVertexSinkT {
   public:
    explicit CVertexSinkT(CScanlineRasterizerT& rasterizer) : m_rasterizer(rasterizer) {}
    void remove_all() {}
    [[gnu::always_inline]] void move_to(double x, double y) {
      m_rasterizer.template AddMove<TWithin>(x, y);
      m_afterVertex = true;
    }
    [[gnu::always_inline]] void line_to(double x, double y) {
      m_rasterizer.template AddLine<TWithin>(x, y);
      m_afterVertex = true;
    }
    void close_polygon() {
      if (!m_afterVertex) return;
      m_rasterizer.AddVertex(0.0, 0.0, kEndPolyClose);
      m_afterVertex = false;
    }

   private:
    CScanlineRasterizerT& m_rasterizer;
    bool m_afterVertex = false;
  };
  using CVertexSink = CVertexSinkT<false>;

  // Whether the clipper cuts no segment between points whose subpixels lie
  // in the box from (x1, y1) to (x2, y2) (x1 <= x2, y1 <= y2): a run of only
  // such vertices may be added with TWithin.
  bool ClipsNothingWithin(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const {
    return m_clipper.Holds(x1, y1, x2, y2);
  }

  // Adds the vertices produce(sink) hands to a CVertexSink as AddLineVertices
  // adds a list of the same vertices, when the list is known to hold at
  // least CRectangleCoverage::kMaxVertices of them (too many to be a
  // rectangle, so none is read ahead). TWithin: the sink is a
  // CVertexSinkT<true>, for vertices that all lie in a box
  // ClipsNothingWithin holds for.
  template <bool TWithin = false, class TProduce>
  HRESULT AddLongVertexRun(TProduce&& produce) {
    KORV_TRY {
      m_store.ClearDropped();
      if (m_rectangleState == kRectangleSwept) Reset();
      if (m_store.IsSorted()) Reset();
      if constexpr (kRectangles) {
        if (m_rectangleState == kRectangleKept) PassRectangle();
      }
      CVertexSinkT<TWithin> sink(*this);
      produce(sink);
      // Cells past the store's limit were dropped: the coverage is incomplete.
      if (m_store.Dropped()) KORV_THROW(E_OUTOFMEMORY);
    }
    KORV_CATCH_RETURN
  }
  std::uint32_t FillingRule() const { return m_rule; }
  // Whether single rectangles are covered directly (the anti-aliased kind
  // only); off, for tests, every path goes through the store.
  void SetDirectRectangles(bool on) { m_directRectangles = on; }
  bool HoldsRectangle() const { return m_rectangleState != kNoRectangle; }
  // The kept rectangle that RewindScanlines made ready to sweep, for the
  // caller to read its rows from (the pixel rows from the rectangle's MinY()
  // to its LastRow() that hold samples, as SweepScanline would hand them out
  // from the start); the sweep is left ended, as after SweepScanline handed
  // out the last of them. Null, with nothing changed, for any other state.
  const CRectangleCoverage* TakeSweptRectangle() {
    if (!kRectangles || m_store.IsSorted() || m_rectangleState != kRectangleSwept ||
        m_sweepRow != m_rectangle.MinY())
      return nullptr;
    const std::int64_t last = m_rectangle.LastRow();
    if (m_sweepRow <= last) m_sweepRow = last + 1;
    return &m_rectangle;
  }

 private:
  enum : std::uint32_t { kInitial = 0, kMoveTo = 1, kLineTo = 2, kClosed = 3 };
  // End of polygon with the close flag; the orientation bits do not count.
  static constexpr unsigned kEndPolyClose =
      static_cast<unsigned>(agg::path_cmd_end_poly) | static_cast<unsigned>(agg::path_flags_close);
  static constexpr unsigned kOrientation =
      static_cast<unsigned>(agg::path_flags_cw) | static_cast<unsigned>(agg::path_flags_ccw);

  // Reads a path's vertices in order, as a flattener over a path without
  // curves hands them on.
  class CLineReader {
   public:
    explicit CLineReader(const agg::path_storage& path) : m_path(path), m_total(path.total_vertices()) {}
    void rewind(unsigned) { m_next = 0; }
    unsigned vertex(double* x, double* y) {
      if (m_next >= m_total) return agg::path_cmd_stop;
      return m_path.vertex(m_next++, x, y);
    }

   private:
    const agg::path_storage& m_path;
    unsigned m_total;
    unsigned m_next = 0;
  };

  // Reads a list of vertices in order, as CLineReader reads a path holding
  // them.
  class CVertexListReader {
   public:
    CVertexListReader(const CRectangleCoverage::SVertex* vertices, int count)
        : m_vertices(vertices), m_count(count) {}
    void rewind(unsigned) { m_next = 0; }
    unsigned vertex(double* x, double* y) {
      if (m_next >= m_count) return agg::path_cmd_stop;
      const CRectangleCoverage::SVertex& v = m_vertices[m_next++];
      *x = v.x;
      *y = v.y;
      return v.command;
    }
    // The vertices not read yet, and passing over some of them.
    int Remaining() const { return m_count - m_next; }
    const CRectangleCoverage::SVertex* Next() const { return m_vertices + m_next; }
    void Skip(int count) { m_next += count; }

   private:
    const CRectangleCoverage::SVertex* m_vertices;
    int m_count;
    int m_next = 0;
  };

  // Adds every vertex of the source (a flattener or a reader of lines).
  // Inlined into each of its few callers (one for each kind of source), so
  // that none pays a call of its own around the intake.
  template <class TSource>
  [[gnu::always_inline]] HRESULT AddVertices(TSource& source) {
    KORV_TRY {
      m_store.ClearDropped();
      source.rewind(0);
      if (m_rectangleState == kRectangleSwept) Reset();
      if (m_store.IsSorted()) Reset();
      bool done = false;
      if constexpr (kRectangles) {
        if (m_rectangleState == kRectangleKept) PassRectangle();
        if (m_directRectangles && m_status == kInitial && m_store.Count() == 0 && m_blockLimit > 0) {
          done = TakeRectangle(source);
        }
      }
      double x = 0;
      double y = 0;
      while (!done) {
        const unsigned command = source.vertex(&x, &y);
        if (command == agg::path_cmd_stop) break;
        AddVertex(x, y, command);
      }
      // Cells past the store's limit were dropped: the coverage is incomplete.
      if (m_store.Dropped()) KORV_THROW(E_OUTOFMEMORY);
    }
    KORV_CATCH_RETURN
  }

  [[gnu::always_inline]] void AddVertex(double x, double y, unsigned command) {
    if (command == agg::path_cmd_move_to) {
      AddMove<false>(x, y);
    } else if (command >= agg::path_cmd_line_to && command <= 14) {
      AddLine<false>(x, y);
    } else if ((command & ~kOrientation) == kEndPolyClose) {
      ClosePolygon();
    }
  }

  // AddVertex of a move and of a line; TWithin: to a point the clipper is
  // known to leave alone, passed on without its tests.
  template <bool TWithin>
  [[gnu::always_inline]] void AddMove(double x, double y) {
    if (m_store.IsSorted()) Reset();
    if (TAutoClose) ClosePolygon();
    ToSubpixels(x, y, &m_startX, &m_startY);
    if constexpr (TWithin) {
      m_clipper.MoveToWithin(m_startX, m_startY);
    } else {
      m_clipper.MoveTo(m_startX, m_startY);
    }
    m_status = kMoveTo;
    m_store.OnContourStart();
  }
  template <bool TWithin>
  [[gnu::always_inline]] void AddLine(double x, double y) {
    m_store.OnSegmentStart();
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    ToSubpixels(x, y, &sx, &sy);
    if constexpr (!TWithin) {
      m_clipper.LineTo(m_store, sx, sy);
    } else if constexpr (requires(TStore& store) { store.LineWithin(0, 0, 0, 0); }) {
      // Each segment starts where the one before ended, or at the contour's
      // move: the store may count only its end in the bounds.
      SWithinTarget target{m_store};
      m_clipper.LineToWithin(target, sx, sy);
    } else {
      m_clipper.LineToWithin(m_store, sx, sy);
    }
    m_status = kLineTo;
  }
  // Hands the clipper's segments to the store's LineWithin.
  struct SWithinTarget {
    TStore& store;
    void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) { store.LineWithin(x1, y1, x2, y2); }
  };

  // Reads the source's first vertices and keeps them as a rectangle when they
  // are one, else adds them. Whether the source is read to its end.
  template <class TSource>
  [[gnu::noinline]] bool TakeRectangle(TSource& source) {
    if constexpr (std::is_same_v<TSource, CVertexListReader>) {
      // The list is read in place, as far as the copy below would read it.
      if (source.Remaining() < CRectangleCoverage::kMaxVertices) {
        const CRectangleCoverage::SVertex* listed = source.Next();
        const int count = source.Remaining();
        source.Skip(count);
        if (m_rectangle.Take(listed, count, m_clipper.IsClipping() ? &m_clipBox : nullptr)) {
          m_rectangleState = kRectangleKept;
          return true;
        }
        for (int i = 0; i < count; ++i) AddVertex(listed[i].x, listed[i].y, listed[i].command);
        return true;
      }
      // A list too long to be a rectangle (a glyph's outline, say): the copy
      // below would end unfinished and add its vertices as the caller adds
      // them from here, so nothing is read.
      return false;
    }
    CRectangleCoverage::SVertex vertices[CRectangleCoverage::kMaxVertices];
    int count = 0;
    for (;;) {
      CRectangleCoverage::SVertex& v = vertices[count];
      v.command = source.vertex(&v.x, &v.y);
      if (v.command == agg::path_cmd_stop) break;
      if (++count == CRectangleCoverage::kMaxVertices) break;
    }
    const bool ended = count < CRectangleCoverage::kMaxVertices;
    if (ended && m_rectangle.Take(vertices, count, m_clipper.IsClipping() ? &m_clipBox : nullptr)) {
      m_rectangleState = kRectangleKept;
      return true;
    }
    for (int i = 0; i < count; ++i) AddVertex(vertices[i].x, vertices[i].y, vertices[i].command);
    return ended;
  }

  // Adds a kept rectangle's vertices to the store as AddPath would have, and
  // sweeps it the store's way from then on.
  [[gnu::noinline]] void PassRectangle() {
    if (m_rectangleState == kNoRectangle) return;
    const bool swept = m_rectangleState == kRectangleSwept;
    m_rectangleState = kNoRectangle;
    const CRectangleCoverage::SVertex* v = m_rectangle.Vertices();
    for (int i = 0; i < m_rectangle.VertexCount(); ++i) AddVertex(v[i].x, v[i].y, v[i].command);
    if (swept) {
      const std::int64_t row = m_sweepRow;
      RewindScanlines();
      m_sweepRow = row;
    }
  }

  [[gnu::noinline]] bool SweepRectangle(agg::scanline32_u8* scanline) {
    if (m_rectangleState != kRectangleSwept) return false;
    // Past the last row holding samples there is nothing to sweep.
    while (m_sweepRow <= m_rectangle.LastRow()) {
      const auto row = static_cast<std::int32_t>(m_sweepRow++);
      scanline->reset_spans();
      m_rectangle.SweepRow(row, *scanline);
      if (scanline->num_spans() != 0) {
        scanline->finalize(row);
        return true;
      }
    }
    return false;
  }

  static constexpr bool kRectangles = std::is_same_v<TStore, CCellStoreAA>;
  enum : std::uint32_t { kNoRectangle = 0, kRectangleKept = 1, kRectangleSwept = 2 };

  TStore m_store;
  unsigned m_blockLimit;
  CRectangleCoverage m_rectangle;
  CRectangleCoverage::SBox m_clipBox = {};
  std::uint32_t m_rectangleState = kNoRectangle;
  bool m_directRectangles = true;
  TClipper m_clipper;
  std::uint32_t m_rule = 0;
  std::int32_t m_startX = 0;
  std::int32_t m_startY = 0;
  std::uint32_t m_status = kInitial;
  std::int64_t m_sweepRow = 0;  // 64 bits: the row after 0x7FFFFFFF
};

}  // namespace Korv
