// What the outline and hairline segment generators share: the output buffer,
// the join and miter limit, the one-shot join limit, the curve samplers and
// the side piece that connects two consecutive samples.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "AppendRoundSweep.h"
#include "CException.h"
#include "CLineCurveT.h"
#include "CPathBuilderT.h"
#include "CTransformT.h"
#include "CUnknownImplT.h"
#include "CVisibleBox.h"
#include "IStrokeSegmentGenerator.h"
#include "IsNearlyEqual.h"
#include "StrokeMath.h"
#include "atl/CComPtr.h"

namespace Korv {

template <class T>
class CStrokeSegmentGeneratorT : public CUnknownImplT<IStrokeSegmentGenerator, IID_IStrokeSegmentGenerator> {
 public:
  static constexpr double kPi = 3.141592653589793;
  static constexpr double kQuarterPi = 0.7853981633974483;
  static constexpr double kThreeQuarterPi = 2.356194490192345;

  HRESULT Initialize(IPointBuffer* output, const std::int32_t* join, const double* miterLimit) override {
    if (output == nullptr || join == nullptr || miterLimit == nullptr) return E_POINTER;
    if (*join < 0 || *join > 2) return E_INVALIDARG;
    m_output = output;
    m_store = nullptr;
    m_join = *join;
    m_miterLimit = *miterLimit;
    return S_OK;
  }
  // Starts over as a generator just made and initialised, but writing into
  // the store instead of an output buffer, as the buffer's AddSegment would
  // (the generators offer no segment that a buffer flags). The store must
  // outlive the writing; join and miter limit are checked as by Initialize.
  void Restart(CPathBuilderT<T>* store, std::int32_t join, double miterLimit) {
    KORV_CHECK_POINTER(store);
    KORV_CHECK(join >= 0 && join <= 2, E_INVALIDARG);
    m_output.Release();
    m_store = store;
    m_join = join;
    m_miterLimit = miterLimit;
    m_joinLimit = false;
    m_visible = CVisibleBox();
    m_boxed = m_leftOut = m_direct = m_nextDirect = false;
    m_figureTypes.clear();
    m_figureCounts.clear();
    m_figureValues.clear();
    m_extent = SExtent();
  }
  HRESULT LimitNextJoin() override {
    m_joinLimit = true;
    return S_OK;
  }
  HRESULT ClearJoinLimit() override {
    m_joinLimit = false;
    return S_OK;
  }

  // Samples the piece of curve between t0 and t1 (Step-wise along the curve's
  // own vertex parameters), with fans where the tangent turns sharply.
  template <class TVertex>
  static void CollectVertices(CParamCurveT<double>& curve, double t0, double t1, double w,
                              std::vector<TVertex>& vertices) {
    using namespace StrokeMath;
    if (!(t0 < t1) || IsNearlyEqual(t0, t1)) return;
    SPoint p = curve.GetPoint(t0);
    SPoint tangent = curve.GetTangent(t0);
    vertices.emplace_back(p, tangent, w);
    double t = t0;
    do {
      t = curve.GetNextVertexParam(t);
      if (t > t1 || IsNearlyEqual(t, t1)) t = t1;
      const SPoint c = curve.GetPoint(t);
      const SPoint f = curve.GetTangent(t);
      const double turn = std::fabs(Cross(tangent, f));
      if (turn >= 1e-15 || IsNearlyEqual(turn, 1e-15)) {
        const double m = Angle(tangent, f);
        const double d = Distance(c, p);
        if (d == 0) KORV_THROW(E_FAIL);
        const SPoint u = Scale(Sub(c, p), 1 / d);
        const double ratio = d / w;
        if (ratio > 1000 && !IsNearlyEqual(ratio, 1000) && m > kQuarterPi && !IsNearlyEqual(m, kQuarterPi)) {
          vertices.emplace_back(p, u, w);
          vertices.emplace_back(c, u, w);
          vertices.emplace_back(c, f, w);
        } else if (m <= kQuarterPi || IsNearlyEqual(m, kQuarterPi)) {
          vertices.emplace_back(c, f, w);
        } else {
          Sweep(vertices, tangent, u, p, w);
          vertices.emplace_back(c, u, w);
          Sweep(vertices, u, f, c, w);
          vertices.emplace_back(c, f, w);
        }
      } else {
        const double k = Dot(Sub(c, p), tangent);
        const double g = Dot(tangent, f);
        if (k <= 0 || IsAboutZero(k)) {
          const double d = Distance(c, p);
          if (g < 0 && !IsAboutZero(g)) {
            Sweep(vertices, tangent, f, p, w);
            vertices.emplace_back(c, f, w);
          } else if (d > 0 && !IsAboutZero(d)) {
            const SPoint u = Scale(Sub(c, p), 1 / d);
            Sweep(vertices, tangent, u, p, w);
            Sweep(vertices, u, f, c, w);
          }
        } else if (g < 0 && !IsAboutZero(g)) {
          Sweep(vertices, tangent, f, c, w);
        } else {
          vertices.emplace_back(c, f, w);
        }
      }
      p = c;
      tangent = f;
    } while (t < t1 && !IsNearlyEqual(t, t1) && (t < 1 || IsNearlyEqual(t, 1)));
  }

  static void CollectStrokeVertices(CParamCurveT<double>& curve, double t0, double t1, double w,
                                    std::vector<SStrokeVertex>& vertices) {
    CollectVertices(curve, t0, t1, w, vertices);
  }
  static void CollectHairlineVertices(CParamCurveT<double>& curve, double t0, double t1, double w,
                                      std::vector<SHairlineVertex>& vertices) {
    CollectVertices(curve, t0, t1, w, vertices);
  }

  // Connects side point p (direction a) to side point q (direction b): a
  // quadratic through the meeting point of the two tangent lines when the
  // turn is moderate and the meeting point makes a real corner, else a line.
  void AddSidePiece(const SPoint& p, const SPoint& q, const SPoint& a, const SPoint& b) {
    using namespace StrokeMath;
    const double h = Angle(a, b);
    if (h <= kThreeQuarterPi || IsNearlyEqual(h, kThreeQuarterPi)) {
      const SPoint x = CLineCurveT<double>(p, Add(p, a)).IntersectRay(q, b);
      const double g = Angle(Sub(x, p), Sub(x, q));
      if (g > kQuarterPi && !IsNearlyEqual(g, kQuarterPi)) {
        Append(SegmentQBez, {x, q});
        return;
      }
    }
    Append(SegmentLine, {q});
  }

  // Appends one segment with its points in the output precision.
  void Append(std::uint8_t type, std::initializer_list<SPoint> points) {
    T values[6];
    std::size_t count = 0;
    for (const SPoint& point : points) {
      values[count++] = static_cast<T>(point.x);
      values[count++] = static_cast<T>(point.y);
    }
    Put(type, count ? values : nullptr, count);
  }
  void AppendValues(std::uint8_t type, const double* values, std::size_t count) {
    T converted[7];
    for (std::size_t i = 0; i < count; ++i) converted[i] = static_cast<T>(values[i]);
    Put(type, converted, count);
  }
  void Close() { Put(SegmentClose, nullptr, 0); }

  // One figure put together before it is appended (AppendFigure): a move and
  // up to seven further segments, its points in the output precision.
  class CFigure {
   public:
    void Add(std::uint8_t type, const SPoint& point) {
      const T values[2] = {static_cast<T>(point.x), static_cast<T>(point.y)};
      AddValues(type, values, 2);
    }
    void Add(std::uint8_t type, const double* values, std::size_t count) {
      T converted[7];
      for (std::size_t i = 0; i < count; ++i) converted[i] = static_cast<T>(values[i]);
      AddValues(type, converted, count);
    }

   private:
    friend class CStrokeSegmentGeneratorT;
    void AddValues(std::uint8_t type, const T* values, std::size_t count) {
      KORV_CHECK(m_segments < 8 && count <= 7 && m_used + count <= kValues, E_UNEXPECTED);
      m_types[m_segments] = type;
      m_counts[m_segments++] = static_cast<std::uint8_t>(count);
      for (std::size_t i = 0; i < count; ++i) m_values[m_used++] = values[i];
    }
    static constexpr std::size_t kValues = 24;
    // Only the first m_segments types and counts and the first m_used values
    // are ever read: the rest is left as it comes, not cleared per figure.
    std::uint8_t m_types[8];
    std::uint8_t m_counts[8];
    T m_values[kValues];
    std::size_t m_segments = 0, m_used = 0;
  };

  // Appends a figure as its segments' Appends would. A figure the box test
  // would hold until the next move is tested on its own extent first: one that
  // reaches the box then goes straight to the output instead of being held
  // and copied out (one that does not is held as before, and left out).
  void AppendFigure(const CFigure& figure) {
    if (figure.m_segments == 0) return;
    if (m_boxed && !m_nextDirect && figure.m_types[0] == SegmentMove) {
      // What the move does first, so that the extent is the figure's alone.
      Flush();
      SExtent extent;
      const T* values = figure.m_values;
      for (std::size_t k = 0; k < figure.m_segments; ++k) {
        extent.Add(figure.m_types[k], values, figure.m_counts[k]);
        values += figure.m_counts[k];
      }
      if (Visible(extent)) m_nextDirect = true;
    }
    const T* values = figure.m_values;
    for (std::size_t k = 0; k < figure.m_segments; ++k) {
      // Past its first segment, a figure that goes straight to the store
      // takes a run of lines in one piece, as AppendLineFigure does.
      if (k > 0 && m_store != nullptr && (!m_boxed || m_direct)) {
        std::size_t lines = 0;
        while (k + lines < figure.m_segments && figure.m_types[k + lines] == SegmentLine &&
               figure.m_counts[k + lines] == 2) {
          ++lines;
        }
        if (lines > 1) {
          std::copy(values, values + 2 * lines, m_store->ReserveLines(lines));
          m_store->CommitLines(lines);
          values += 2 * lines;
          k += lines - 1;
          continue;
        }
      }
      const std::size_t count = figure.m_counts[k];
      Put(figure.m_types[k], count ? values : nullptr, count);
      values += count;
    }
  }
  // Appends one closed figure of lines: a move to the first point, a line to
  // each further point and a close, as those Appends and Close would. A figure
  // that goes straight to the store takes its lines in one piece.
  void AppendLineFigure(const SPoint* points, std::size_t count) {
    Append(SegmentMove, {points[0]});
    if (m_store != nullptr && (!m_boxed || m_direct) && count > 1) {
      T* const values = m_store->ReserveLines(count - 1);
      for (std::size_t i = 1; i < count; ++i) {
        values[2 * i - 2] = static_cast<T>(points[i].x);
        values[2 * i - 1] = static_cast<T>(points[i].y);
      }
      m_store->CommitLines(count - 1);
    } else {
      for (std::size_t i = 1; i < count; ++i) Append(SegmentLine, {points[i]});
    }
    Close();
  }

  // From here on, a figure that lands wholly outside the box is left out of
  // the output. Every figure is filled on its own (or drawn as lines), so one
  // that misses the box adds nothing inside it: a dashed stroke running far
  // past the target keeps only the dashes that can show. Call Finish when the
  // stroke is done.
  void SetVisibleBox(const CVisibleBox& box) {
    m_visible = box;
    m_boxed = true;
  }
  // Hands over the figure still held back.
  void Finish() { Flush(); }
  // Whether a figure was left out.
  bool LeftOut() const { return m_leftOut; }
  // True (and counted as left out) when everything within the given outline
  // rectangle lands outside the box: the caller then draws nothing of it.
  bool Outside(double minX, double minY, double maxX, double maxY) {
    if (!m_boxed) return false;
    if (!m_visible.Misses(minX, minY, maxX, maxY)) {
      // The figure that follows is known to reach the box: it goes straight
      // to the output.
      m_nextDirect = true;
      return false;
    }
    m_leftOut = true;
    return true;
  }

  // Whether figures are tested against a visible box (SetVisibleBox).
  bool Boxed() const { return m_boxed; }
  bool HasOutput() const { return m_output != nullptr || m_store != nullptr; }
  std::int32_t Join() const { return m_join; }
  double MiterLimit() const { return m_miterLimit; }
  bool JoinLimited() const { return m_joinLimit; }

 protected:
  CStrokeSegmentGeneratorT() = default;

  CComPtr<IPointBuffer> m_output;
  // Written instead of m_output when set (Restart).
  CPathBuilderT<T>* m_store = nullptr;
  // 3 until Initialize: no join drawn.
  std::int32_t m_join = 3;
  double m_miterLimit = 10.0;
  bool m_joinLimit = false;

 private:
  void Put(std::int32_t type, const T* values, std::size_t count) {
    if (m_boxed && type == SegmentMove) {
      Flush();
      m_direct = m_nextDirect;
      m_nextDirect = false;
    }
    if (!m_boxed || m_direct) {
      Emit(type, values, count);
      return;
    }
    m_figureTypes.push_back(static_cast<std::uint8_t>(type));
    m_figureCounts.push_back(static_cast<std::uint8_t>(count));
    m_figureValues.insert(m_figureValues.end(), values, values + count);
    m_extent.Add(type, values, count);
    if (type == SegmentClose) Flush();
  }

  void Emit(std::int32_t type, const T* values, std::size_t count) {
    if (m_store != nullptr) {
      m_store->AddSegment(values, count, type);
    } else {
      KORV_CHECK_HR(m_output->AddSegment(values, count * sizeof(T), count, type));
    }
  }

  // The rectangle a figure's segments lie in, as the box test sees it.
  struct SExtent {
    double minX = 0, maxX = 0, minY = 0, maxY = 0, lastX = 0, lastY = 0;
    bool hasPoint = false, kept = false;

    void Add(std::int32_t type, const T* values, std::size_t count) {
      if (type == SegmentElliptArc && count == 7) {
        // Every point of an ellipse lies within its long diameter of any other.
        const double reach = 2 * std::max(std::fabs(static_cast<double>(values[0])),
                                          std::fabs(static_cast<double>(values[1])));
        if (hasPoint) {
          Include(lastX - reach, lastY - reach);
          Include(lastX + reach, lastY + reach);
        } else {
          kept = true;
        }
        Include(values[5] - reach, values[6] - reach);
        Include(values[5] + reach, values[6] + reach);
        lastX = values[5];
        lastY = values[6];
      } else if (type == SegmentMove || type == SegmentLine || type == SegmentCBez || type == SegmentQBez) {
        for (std::size_t k = 0; k + 1 < count; k += 2) Include(values[k], values[k + 1]);
        if (count >= 2) {
          lastX = values[count - 2];
          lastY = values[count - 1];
        }
      } else if (type != SegmentClose) {
        kept = true;
      }
    }

    void Include(double x, double y) {
      if (!(std::isfinite(x) && std::isfinite(y))) kept = true;
      if (!hasPoint) {
        minX = maxX = x;
        minY = maxY = y;
        hasPoint = true;
        return;
      }
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  };

  // Whether a figure of the extent can reach the box.
  bool Visible(const SExtent& extent) const {
    if (extent.kept || !extent.hasPoint) return true;
    return m_visible.Reaches(extent.minX, extent.minY, extent.maxX, extent.maxY);
  }
  // Whether the held figure can reach the box.
  bool FigureVisible() const { return Visible(m_extent); }

  void Flush() {
    if (m_figureTypes.empty()) return;
    if (FigureVisible()) {
      const T* values = m_figureValues.data();
      for (std::size_t k = 0; k < m_figureTypes.size(); ++k) {
        const std::size_t count = m_figureCounts[k];
        Emit(m_figureTypes[k], count ? values : nullptr, count);
        values += count;
      }
    } else {
      m_leftOut = true;
    }
    m_figureTypes.clear();
    m_figureCounts.clear();
    m_figureValues.clear();
    m_extent.hasPoint = m_extent.kept = false;
  }

  static void Sweep(std::vector<SStrokeVertex>& v, const SPoint& from, const SPoint& to, const SPoint& c, double w) {
    AppendRoundSweep(v, from, to, c, w);
  }
  static void Sweep(std::vector<SHairlineVertex>& v, const SPoint& from, const SPoint& to, const SPoint& c,
                    double /*w*/) {
    AppendRoundSweep(v, from, to, c);
  }

  // The visible box and the figure held back until it is known whole.
  CVisibleBox m_visible;
  bool m_boxed = false;
  bool m_leftOut = false;
  // The figure being written was tested whole before it began (Outside).
  bool m_direct = false, m_nextDirect = false;
  std::vector<std::uint8_t> m_figureTypes, m_figureCounts;
  std::vector<T> m_figureValues;
  SExtent m_extent;
};

}  // namespace Korv
