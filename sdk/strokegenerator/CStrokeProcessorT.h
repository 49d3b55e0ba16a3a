// Understands figures, dashes and caps: measures each stroked segment, cuts it
// into the pieces the dash pattern leaves visible and tells a segment
// generator what to draw (pieces, joins between consecutive pieces, caps at
// open ends). T is the precision of the path data it walks; the processor
// itself computes in doubles.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "CAppendTransformedSinkT.h"
#include "CCBezCurveT.h"
#include "CElliptArcT.h"
#include "CException.h"
#include "CLineCurveT.h"
#include "CPathBuilderT.h"
#include "CPathSink.h"
#include "CPathT.h"
#include "CQBezCurveT.h"
#include "CTransformT.h"
#include "CVisibleBox.h"
#include "IStrokeSegmentGenerator.h"
#include "IsNearlyEqual.h"
#include "StrokeMath.h"
#include "atl/CComPtr.h"

namespace Korv {

template <class T>
class CStrokeProcessorT {
 public:
  // Thrown (as a CException) when dashing one path would cut more than this
  // many pieces, a curve's piece counting kCurvePieceWeight; the caller then
  // strokes the path again without dashes. A segment whose length alone takes
  // the path past the limit is refused before any of its pieces is cut: a
  // curve's pieces each cost searches along the curve, and cutting them one by
  // one up to the limit took minutes.
  static constexpr std::uint64_t kPieceLimit = 1000000;
  // What one piece of a curve (cubic, quadratic or arc) counts toward the
  // limits: each of its ends is a search along the curve, and its outline is
  // sampled, where a line's piece costs a division and six points. Measured on
  // arcs, a curve's piece took ten to fifty times a line's.
  static constexpr std::uint64_t kCurvePieceWeight = 10;
  // The limit for a pattern that repeats more than twice in a device pixel:
  // its dashes cannot be told apart, and past this many pieces the path is
  // stroked without dashes as for the limit above. Its pieces count the limits'
  // ratio more. On a line, the pattern is that fine when the device transform
  // moves one dash onto the next by less than half a pixel across the dashes'
  // common direction (their width, the thickness, lies along the line's
  // normal): the determinant times the pattern's length, over the length of
  // the normal's image. On a curve, whose direction turns, it is when the
  // pattern's length under the transform's largest stretch is below half a
  // pixel, whatever the direction.
  static constexpr std::uint64_t kFinePieceLimit = 100000;
  static constexpr std::uint64_t kFinePieceWeight = kPieceLimit / kFinePieceLimit;
  static constexpr HRESULT kTooManyPieces = static_cast<HRESULT>(0x80040A01);

  // dashes: the dash lengths already multiplied by the thickness (not owned).
  // A pattern with a negative or non-finite element, or whose sum is not a
  // finite value above 0, strokes without dashes; a non-finite offset is 0.
  CStrokeProcessorT(IStrokeSegmentGenerator* generator, const CTransformT<double>& device, double thickness,
                    const double* dashes, std::size_t dashCount, std::int32_t startCap, std::int32_t dashCap,
                    std::int32_t endCap, double dashOffset)
      : m_generator(generator), m_device(device) {
    KORV_CHECK_POINTER(generator);
    for (std::int32_t cap : {startCap, dashCap, endCap}) KORV_CHECK(cap >= 0 && cap <= 3, E_INVALIDARG);
    KORV_CHECK(thickness > 0, E_INVALIDARG);
    m_thickness = thickness;
    m_w = thickness * 0.5;
    m_startCap = startCap;
    m_dashCap = dashCap;
    m_endCap = endCap;
    if (dashes != nullptr && dashCount > 0) {
      double sum = 0;
      bool valid = true;
      for (std::size_t k = 0; k < dashCount; ++k) {
        if (!std::isfinite(dashes[k]) || dashes[k] < 0) valid = false;
        sum += dashes[k];
      }
      if (valid && std::isfinite(sum) && sum > 0) {
        m_dashes = dashes;
        m_dashCount = dashCount;
        m_dashSum = sum;
      }
    }
    if (m_dashCount != 0) {
      // The Frobenius norm bounds the largest stretch of any direction.
      const double stretch = std::sqrt(device.m11 * device.m11 + device.m12 * device.m12 + device.m21 * device.m21 +
                                       device.m22 * device.m22);
      m_fine = m_dashSum * stretch < 0.5;
    }
    m_offset = std::isfinite(dashOffset) ? dashOffset * thickness : 0;
    if (!std::isfinite(m_offset)) m_offset = 0;
    m_r = m_offset;
  }

  CStrokeProcessorT(const CStrokeProcessorT&) = delete;
  CStrokeProcessorT& operator=(const CStrokeProcessorT&) = delete;

  bool IsDashed() const { return m_dashCount != 0; }

  void BeginFigure(const SPoint& point, bool newFigure) {
    if (newFigure) {
      if (m_startSettled) EndFigure();
      m_figureStart = point;
      m_startDirectionSet = m_startSettled = m_startOnDash = m_dashEnded = m_gapSeen = false;
      m_laterDashStart = m_firstZeroLength = m_lastZeroLength = false;
      m_onlyZeroLength = m_startStroked = m_noGap = true;
      m_segmentCount = 0;
    } else {
      m_gapSeen = true;
      m_noGap = false;
    }
    m_current = point;
    m_pieceOpen = false;
    m_r = m_offset;
    m_i = 0;
    m_joinAllowed = true;
    KORV_CHECK_HR(m_generator->ClearJoinLimit());
    m_hasSegments = m_pendingDashStart = m_pendingDashEnd = m_dashEndedHere = m_closing = false;
    m_startState = m_endState = 0;
  }

  // Strokes one segment (kinds 2 to 6 and 8, values as doubles, already in
  // the outline's space) from the current point.
  void AddSegment(int kind, const double* values, int count) {
    using namespace StrokeMath;
    // A straight segment's curve lives here, a curved one's on the heap.
    std::optional<CLineCurveT<double>> line;
    std::unique_ptr<CParamCurveT<double>> owned;
    CParamCurveT<double>* const curve = MakeCurve(kind, values, count, line, owned);
    // An arc with a radius of 0 is drawn as the line it became.
    if (kind == SegmentElliptArc && (values[0] == 0 || values[1] == 0)) kind = SegmentLine;
    ++m_segmentCount;
    m_hasSegments = true;
    if (m_segmentCount == 1 && m_gapSeen) m_startStroked = false;
    // A straight segment is measured through its own type, without virtual
    // calls; a line's direction is the same at both ends.
    CLineCurveT<double>* const straight = line ? &*line : nullptr;
    const double length = straight ? Length(*straight) : Length(*curve);
    const SPoint end = straight ? straight->GetPoint(1) : curve->GetPoint(1);
    if (std::fabs(length) <= DBL_EPSILON) {
      m_lastZeroLength = true;
      if (m_segmentCount == 1) m_firstZeroLength = true;
      KORV_CHECK_HR(m_generator->LimitNextJoin());
      if (m_onlyZeroLength) {
        m_startDirection = SPoint(m_w, 0);
        m_startDirectionSet = true;
        m_lastEndDirection = SPoint(m_w, 0);
        m_lastEnd = end;
        if (!IsDashed()) {
          m_startOnDash = m_pieceOpen = m_startSettled = true;
        } else {
          Normalise();
          SettleStart(0);
          const double d = m_dashes[m_i];
          if (m_i % 2 == 0) {
            m_endState = IsAboutZero(m_r) ? 1 : IsNearlyEqual(m_r, -d) ? 3 : 2;
          } else {
            m_endState = IsAboutZero(m_r) ? 3 : IsNearlyEqual(m_r, -d) ? 1 : 0;
          }
        }
      }
      m_current = end;
      return;
    }
    KORV_CHECK(length > 0, E_FAIL);
    m_lastZeroLength = false;
    if (m_onlyZeroLength) {
      m_onlyZeroLength = m_startDirectionSet = m_startOnDash = m_pieceOpen = m_startSettled = false;
    }
    const SPoint s = Scale(straight ? straight->GetTangent(0) : curve->GetTangent(0), m_w);
    if (!m_startDirectionSet) {
      m_startDirection = s;
      m_startDirectionSet = true;
    }
    if (!IsDashed()) {
      if (m_pieceOpen) KORV_CHECK_HR(m_generator->AddJoin(&m_lastEnd, &m_lastEndDirection, &s));
      m_lastEnd = end;
      m_lastEndDirection = straight ? s : Scale(curve->GetTangent(1), m_w);
      m_pieceOpen = true;
      if (!m_gapSeen) m_startOnDash = true;
      m_startSettled = true;
      AddPiece(curve, 0, 1, m_w, kind);
      m_startState = m_endState = 2;
      KORV_CHECK_HR(m_generator->ClearJoinLimit());
    } else {
      Dash(*curve, kind, length, s);
    }
    m_current = end;
  }

  void CloseFigure() {
    if (!IsNearlyEqual(m_current.x, m_figureStart.x) || !IsNearlyEqual(m_current.y, m_figureStart.y)) {
      const double values[2] = {m_figureStart.x, m_figureStart.y};
      AddSegment(SegmentLine, values, 2);
    }
    m_closing = true;
    if (m_firstZeroLength) KORV_CHECK_HR(m_generator->LimitNextJoin());
    EndFigure();
    m_startOnDash = m_pieceOpen = m_gapSeen = m_startDirectionSet = m_pendingDashStart = false;
    m_firstZeroLength = m_laterDashStart = m_hasSegments = m_closing = m_lastZeroLength = false;
    m_startStroked = m_joinAllowed = m_noGap = true;
    m_segmentCount = 0;
    m_startState = m_endState = 0;
    KORV_CHECK_HR(m_generator->ClearJoinLimit());
  }

  void EndFigure() {
    using namespace StrokeMath;
    const SPoint w0(m_w, 0), w1(-m_w, 0);
    if (m_closing) {
      if (m_onlyZeroLength) {
        if ((!IsDashed() && m_noGap) || ((m_startState != 0 || m_endState != 0) && !m_laterDashStart)) {
          Cap(1, m_figureStart, w0);
          Cap(1, m_figureStart, w1);
        }
      } else if (m_startStroked && m_hasSegments) {
        if (m_endState == 2) {
          KORV_CHECK_HR(m_generator->AddJoin(&m_lastEnd, &m_lastEndDirection, &m_startDirection));
          Cap(m_dashCap, m_figureStart, m_startDirection);
        } else if (m_startState != 0 || m_endState == 3) {
          Cap(m_dashCap, m_figureStart, Scale(m_startDirection, -1));
        }
      }
      m_closing = m_startOnDash = m_pieceOpen = m_dashEndedHere = m_pendingDashStart = false;
      return;
    }
    if (m_onlyZeroLength) {
      if (m_startStroked && m_hasSegments) {
        if ((!IsDashed() && m_noGap) || m_startState == 2 || m_startState == 3 ||
            (m_startState == 1 && !m_laterDashStart)) {
          Cap(m_startCap, m_figureStart, Scale(m_startDirection, -1));
          Cap(m_endCap, m_figureStart, m_startDirection);
        } else if (!IsDashed() && !m_noGap) {
          Cap(m_endCap, m_figureStart, w0);
        }
      } else if (!m_startStroked && m_hasSegments && !IsDashed() && !m_noGap) {
        Cap(m_endCap, m_figureStart, w0);
      }
      return;
    }
    if (m_startOnDash && m_startStroked) {
      Cap(m_laterDashStart ? m_dashCap : m_startCap, m_figureStart, Scale(m_startDirection, -1));
    }
    if (m_pieceOpen || m_dashEndedHere) {
      Cap(m_endCap, m_lastEnd, m_lastEndDirection);
    } else if (m_pendingDashEnd) {
      Cap(m_dashCap, m_pendingEndPoint, m_pendingEndDirection);
      m_pendingDashEnd = false;
    }
    if (m_pendingDashStart) {
      Cap(m_dashCap, m_lastEnd, Scale(m_lastEndDirection, -1));
      m_pendingDashStart = false;
    }
  }

  // Kinds 2 to 4 go to AddLine, 5, 6 and 8 to AddCurve.
  void AddPiece(CParamCurveT<double>* curve, double from, double to, double w, int kind) {
    KORV_CHECK_POINTER(curve);
    if (kind >= 2 && kind <= 4) {
      KORV_CHECK_HR(m_generator->AddLine(curve, &from, &to, &w));
    } else if (kind == 5 || kind == 6 || kind == 8) {
      KORV_CHECK_HR(m_generator->AddCurve(curve, &from, &to, &w));
    } else {
      KORV_THROW(E_INVALIDARG);
    }
  }

  // Walks path data under its geometry transform into this processor.
  void Walk(const CPathT<T>& path, const CTransformT<T>& geometry) {
    CWalkSink sink(*this, geometry);
    path.Walk(sink);
  }

  std::uint64_t PieceCount() const { return m_pieces; }
  // The pieces cut so far, each curve's piece counting kCurvePieceWeight.
  std::uint64_t PieceWork() const { return m_work; }

  // From here on, a line whose dashes all land outside the box is walked
  // without drawing them (see Dash); LeftOut then says so.
  void SetVisibleBox(const CVisibleBox& box) {
    m_visible = box;
    m_boxed = true;
  }
  bool LeftOut() const { return m_leftOut; }

 private:
  static bool IsAboutZero(double x) { return std::fabs(x) <= DBL_EPSILON; }

  // Whether the pattern is fine along a line of direction s (see
  // kFinePieceLimit). A transform that is not finite says nothing.
  bool FineAlong(const SPoint& s) const {
    const CTransformT<double>& m = m_device;
    const double det = StrokeMath::CrossDifference(m.m11, m.m22, m.m12, m.m21);
    const double nx = -s.y, ny = s.x;
    const double ix = nx * m.m11 + ny * m.m21, iy = nx * m.m12 + ny * m.m22;
    return std::fabs(det) * m_dashSum * std::sqrt(s.x * s.x + s.y * s.y) < 0.5 * std::sqrt(ix * ix + iy * iy);
  }

  // A parameter a little past a line's end: a piece that ends where the line
  // does, within rounding, ends before it.
  static constexpr double kPastEnd = 1 + 0x1p-40;

  void Cap(std::int32_t cap, const SPoint& at, const SPoint& direction) {
    KORV_CHECK_HR(m_generator->AddCap(&cap, &at, &direction));
  }

  template <class TCurve>
  static double Length(TCurve& curve) {
    if (!curve.cached) curve.Measure();
    return curve.length;
  }

  // The segment's curve from the current point: a line is made in line,
  // anything else in owned.
  CParamCurveT<double>* MakeCurve(int kind, const double* v, int count, std::optional<CLineCurveT<double>>& line,
                                  std::unique_ptr<CParamCurveT<double>>& owned) {
    static constexpr int kCounts[9] = {-1, -1, 2, 1, 1, 6, 4, -1, 7};
    KORV_CHECK(kind >= 2 && kind <= 8 && kCounts[kind] >= 0, E_INVALIDARG);
    KORV_CHECK(count == kCounts[kind], E_INVALIDARG);
    KORV_CHECK_POINTER(v);
    const SPoint& c = m_current;
    switch (kind) {
      case 2: return &line.emplace(c, SPoint(v[0], v[1]));
      case 3: return &line.emplace(c, SPoint(v[0], c.y));
      case 4: return &line.emplace(c, SPoint(c.x, v[0]));
      case 5:
        owned = std::make_unique<CCBezCurveT<double>>(c, SPoint(v[0], v[1]), SPoint(v[2], v[3]), SPoint(v[4], v[5]),
                                                      m_device);
        return owned.get();
      case 6:
        owned = std::make_unique<CQBezCurveT<double>>(c, SPoint(v[0], v[1]), SPoint(v[2], v[3]), m_device);
        return owned.get();
      default:
        if (v[0] == 0 || v[1] == 0) return &line.emplace(c, SPoint(v[5], v[6]));
        owned = std::make_unique<CElliptArcT<double>>(c, SPoint(v[0], v[1]), v[2], v[3] > 0, v[4] > 0,
                                                      SPoint(v[5], v[6]));
        return owned.get();
    }
  }

  void NextElement() { m_i = m_i + 1 == m_dashCount ? 0 : m_i + 1; }
  void PreviousElement() { m_i = m_i == 0 ? m_dashCount - 1 : m_i - 1; }

  // Brings r into element i. The position is first reduced modulo the
  // pattern's length, so an offset far beyond the pattern costs nothing and
  // cannot stall in rounding; that leaves element and position unchanged.
  void Normalise() {
    m_r = std::fmod(m_r, m_dashSum);
    if (!std::isfinite(m_r)) m_r = 0;
    if (m_r > DBL_EPSILON) {
      // Each step takes a whole element; a full cycle of the pattern at most.
      for (std::size_t guard = 0; guard <= m_dashCount && (m_r - m_dashes[m_i] > 0 || IsAboutZero(m_r - m_dashes[m_i]));
           ++guard) {
        m_r -= m_dashes[m_i];
        NextElement();
      }
    } else {
      for (std::size_t guard = 0; guard <= m_dashCount && m_r < 0 && !IsAboutZero(m_r); ++guard) {
        PreviousElement();
        m_r += m_dashes[m_i];
      }
    }
  }

  // The fewest pieces that dashing a segment of this length cuts, wherever the
  // pattern stands at its start: every whole pattern along it starts each of
  // its elements once. An infinite length needs infinitely many.
  double LeastPieces(double length) const {
    return std::floor(length / m_dashSum) * static_cast<double>(m_dashCount);
  }

  void SettleStart(double length) {
    if (m_startSettled) return;
    const bool even = m_i % 2 == 0;
    m_startOnDash = (even && (m_r > 0 || IsAboutZero(m_r))) || (!even && IsAboutZero(m_r));
    if (!even && IsAboutZero(m_r) && length > 0) Cap(m_dashCap, m_figureStart, m_startDirection);
    if (even) {
      if (m_r > DBL_EPSILON) {
        m_startState = 2;
      } else if (IsAboutZero(m_r)) {
        m_startState = 1;
        if (m_i != 0) m_laterDashStart = true;
      } else {
        m_startState = 0;
      }
    } else {
      m_startState = m_r > DBL_EPSILON ? 0 : IsAboutZero(m_r) ? 3 : 2;
    }
    m_startSettled = true;
  }

  void Dash(CParamCurveT<double>& curve, int kind, double length, const SPoint& s) {
    using namespace StrokeMath;
    const bool straight = kind >= 2 && kind <= 4;
    const std::uint64_t weight =
        (straight ? 1 : kCurvePieceWeight) * (m_fine || (straight && FineAlong(s)) ? kFinePieceWeight : 1);
    if (static_cast<double>(m_work) + LeastPieces(length) * static_cast<double>(weight) >
        static_cast<double>(kPieceLimit)) {
      KORV_THROW(kTooManyPieces);
    }
    Normalise();
    SettleStart(length);
    if (m_dashEndedHere) m_dashEndedHere = false;
    if (m_pendingDashEnd) {
      Cap(m_dashCap, m_pendingEndPoint, m_pendingEndDirection);
      m_pendingDashEnd = false;
    }
    // A line's direction is the same all along it (s). Where the pieces and
    // caps of a line land outside the visible box, the pattern is walked as
    // always, for where the next piece starts and what it joins or caps, but
    // nothing is drawn: the segment generator would leave each of them out.
    // The parts of the line that cannot show are its ends before hiddenTo and
    // after hiddenFrom (parameters).
    double hiddenTo = -1, hiddenFrom = 2;
    if (m_boxed && straight) HiddenEnds(curve, length, s, hiddenTo, hiddenFrom);
    // An inner piece whose lengths along the line lie clearly within those
    // ends is passed over without searching for its parameters, when its dash
    // element says whether it is empty. Its start is searched for, not taken
    // as the line's start (it is neither the first piece nor within epsilon of
    // the start), so an element of 0 gives it two equal parameters, and one
    // above the line's length times 2^-40 two that differ by more than 2^-41,
    // far above their rounding.
    const double lengthTo = hiddenTo * length * (1 - 0x1p-40);
    const double lengthFrom = hiddenFrom * length * (1 + 0x1p-40);
    const double clearlyFull = length * 0x1p-40;
    bool hidden = false;
    auto drawCap = [&](const SPoint& at, const SPoint& direction) {
      if (!hidden) Cap(m_dashCap, at, direction);
    };
    // A piece starts where the one before it ended: the search along the
    // curve is kept for the next piece (the same length always gives the same
    // parameter). Points and directions are found when something is drawn at
    // them, or kept once the segment is done (the ends of the last dash and of
    // the last piece), and the last one found is kept: the same parameter
    // always gives the same point, and a hidden piece needs none.
    double lastAt = 0, t1 = 0, t1Before = 0, foundAt = 0;
    bool reuse = false, found = false;
    SPoint foundPoint, foundDirection;
    auto at = [&](double t, SPoint& point, SPoint& direction) {
      if (!found || t != foundAt) {
        foundPoint = curve.GetPoint(t);
        foundDirection = straight ? s : Scale(curve.GetTangent(t), m_w);
        foundAt = t;
        found = true;
      }
      point = foundPoint;
      direction = foundDirection;
    };
    // The end of the last dash and the last end, while their points are not
    // yet found: a parameter, or for a piece passed over a length along the
    // line.
    struct SDueEnd {
      bool due = false, byLength = false;
      double value = 0;
    } pendingEnd, lastEnd;
    auto settle = [&](SDueEnd& end, SPoint& point, SPoint& direction) {
      if (end.due) at(end.byLength ? curve.GetParamAtLength(end.value) : end.value, point, direction);
      end.due = false;
    };
    auto settlePendingEnd = [&] { settle(pendingEnd, m_pendingEndPoint, m_pendingEndDirection); };
    auto settleLastEnd = [&] { settle(lastEnd, m_lastEnd, m_lastEndDirection); };
    bool first = true;
    // The walk's position, element and counts stay in registers while it runs.
    double r = m_r;
    std::size_t i = m_i;
    std::uint64_t pieces = m_pieces, work = m_work;
    while (length + r > 0 || IsAboutZero(length + r)) {
      ++pieces;
      work += weight;
      if (work > kPieceLimit) KORV_THROW(kTooManyPieces);
      const double d = m_dashes[i];
      const double e = d - r;
      const bool endsInside = length > e || IsNearlyEqual(e, length);
      const bool passed = !first && endsInside && r < 0 && !IsAboutZero(r) && (d == 0 || d > clearlyFull) &&
                          (e <= lengthTo || -r >= lengthFrom);
      double t0 = 0;
      bool empty;
      t1 = 1;
      if (passed) {
        r -= d;
        lastAt = -r;
        empty = d == 0;
        hidden = true;
        reuse = false;
      } else {
        if (r > 0 || IsAboutZero(r)) {
          t0 = 0;
        } else if (reuse && -r == lastAt) {
          t0 = t1Before;
        } else {
          t0 = curve.GetParamAtLength(-r);
        }
        if (endsInside) {
          r -= d;
          lastAt = -r;
          t1 = curve.GetParamAtLength(lastAt);
        }
        reuse = endsInside;
        empty = IsNearlyEqual(t0, t1);
        hidden = t1 <= hiddenTo || t0 >= hiddenFrom;
      }
      t1Before = t1;
      SPoint p0, d0;
      if (!hidden) at(t0, p0, d0);
      if (m_pendingDashStart) {
        drawCap(p0, Scale(d0, -1));
        m_pendingDashStart = false;
      }
      if (i % 2 == 0) {
        if (hidden) {
          m_leftOut = true;
        } else {
          AddPiece(&curve, t0, t1, m_w, kind);
        }
        if (m_pieceOpen) {
          if (m_joinAllowed) {
            settleLastEnd();
            KORV_CHECK_HR(m_generator->AddJoin(&m_lastEnd, &m_lastEndDirection, &s));
          } else {
            m_joinAllowed = true;
          }
        } else if (m_dashEnded) {
          if (empty) {
            m_pendingDashStart = true;
          } else {
            drawCap(p0, Scale(d0, -1));
          }
        }
        if (endsInside) {
          pendingEnd = {true, passed, passed ? lastAt : t1};
          m_pendingDashEnd = true;
          m_dashEnded = true;
          m_pieceOpen = false;
        } else {
          if (empty) {
            m_endState = 1;
            m_joinAllowed = false;
          } else {
            m_endState = 2;
          }
          lastEnd = {true, false, t1};
          m_pieceOpen = true;
        }
      } else {
        if (empty) {
          lastEnd = {true, passed, passed ? lastAt : t1};
          m_dashEndedHere = true;
          m_endState = 3;
        } else {
          m_dashEnded = true;
          if (m_pendingDashEnd) {
            if (!hidden) settlePendingEnd();
            drawCap(m_pendingEndPoint, m_pendingEndDirection);
            m_pendingDashEnd = pendingEnd.due = false;
          }
        }
        if (!endsInside) m_endState = empty ? 1 : 0;
      }
      // Nothing in the loop limits a join again once the first piece cleared it.
      if (first) KORV_CHECK_HR(m_generator->ClearJoinLimit());
      first = false;
      if (!endsInside) break;
      i = i + 1 == m_dashCount ? 0 : i + 1;
    }
    m_r = r;
    m_i = i;
    m_pieces = pieces;
    m_work = work;
    settlePendingEnd();
    settleLastEnd();
    m_r += length;
  }

  // The parameters up to which, and from which, nothing of a line's pieces
  // and caps can show: every piece between 0 and to, or between from and a
  // little past 1 (a piece that ends at the line's end within rounding), and
  // every cap at a point there, lands outside the visible box. A cap reaches
  // at most twice the sum of its direction's coordinates from its point, a
  // piece its half width from the line; the join at the line's start is not
  // among them. Points of the line move monotonically with the parameter,
  // coordinate by coordinate, even rounded, so a rectangle holding the points
  // of a span holds those of every span inside it, and the box test answers
  // alike for them. A short line, whose few pieces cost less than the search,
  // is answered as a whole.
  void HiddenEnds(CParamCurveT<double>& line, double length, const SPoint& s, double& to, double& from) const {
    const double reach = 2 * (std::fabs(s.x) + std::fabs(s.y));
    auto misses = [&](double t0, double t1) {
      const SPoint a = line.GetPoint(t0), b = line.GetPoint(t1);
      return m_visible.Misses(std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
                              std::max(a.y, b.y) + reach);
    };
    if (misses(0, kPastEnd)) {
      to = kPastEnd;
      return;
    }
    constexpr double kSearchedPieces = 64;
    if (!(length > kSearchedPieces * m_dashSum)) return;
    constexpr int kSteps = 48;
    if (misses(0, 0)) {
      double lo = 0, hi = kPastEnd;  // misses(0, lo), not misses(0, hi)
      for (int k = 0; k < kSteps; ++k) {
        const double mid = (lo + hi) / 2;
        (misses(0, mid) ? lo : hi) = mid;
      }
      to = lo;
    }
    if (misses(kPastEnd, kPastEnd)) {
      double lo = 0, hi = kPastEnd;  // not misses(lo, kPastEnd), misses(hi, kPastEnd)
      for (int k = 0; k < kSteps; ++k) {
        const double mid = (lo + hi) / 2;
        (misses(mid, kPastEnd) ? hi : lo) = mid;
      }
      from = hi;
    }
  }

  // Hands the walked segments to the processor, transformed.
  class CWalkSink : public CPathSink {
   public:
    using Point = typename CGeometryTraitsT<T>::Point;
    CWalkSink(CStrokeProcessorT& processor, const CTransformT<T>& geometry)
        : m_processor(processor), m_geometry(geometry) {}

    template <class TView>
    void OnMove(const TView& view) {
      m_processor.BeginFigure(Put(view.GetPoint()), true);
    }
    void OnClose() { m_processor.CloseFigure(); }
    template <class TView>
    void OnLine(const TView& view) { Line(view.GetEndPoint()); }
    template <class TView>
    void OnLineH(const TView& view) { Line(view.GetEndPoint()); }
    template <class TView>
    void OnLineV(const TView& view) { Line(view.GetEndPoint()); }
    template <class TView>
    void OnCBez(const TView& view) {
      Cubic(view.GetControlPoint1(), view.GetControlPoint2(), view.GetEndPoint());
    }
    template <class TView>
    void OnSCBez(const TView& view) {
      Cubic(view.GetControlPoint1(), view.GetControlPoint2(), view.GetEndPoint());
    }
    template <class TView>
    void OnQBez(const TView& view) {
      const SPoint c = Put(view.GetControlPoint()), e = Put(view.GetEndPoint());
      if (!stroked) return m_processor.BeginFigure(e, false);
      const double v[4] = {c.x, c.y, e.x, e.y};
      m_processor.AddSegment(SegmentQBez, v, 4);
    }
    template <class TView>
    void OnElliptArc(const TView& view) {
      const Point start = view.GetStartPoint(), end = view.GetEndPoint();
      if (start.x == end.x && start.y == end.y) return Line(end);
      const SPoint e = Put(end);
      if (!stroked) return m_processor.BeginFigure(e, false);
      // The arc under the geometry transform, as the path's transformed copy makes it.
      CPathBuilderT<T> store;
      CAppendTransformedSinkT<T> transformed(store, m_geometry);
      transformed.OnElliptArc(view);
      const T* a = store.GetValueData();
      const double v[7] = {a[0], a[1], a[2], a[3], a[4], e.x, e.y};
      m_processor.AddSegment(SegmentElliptArc, v, 7);
    }

   private:
    SPoint Put(const Point& p) const {
      const CTransformT<T>& m = m_geometry;
      return SPoint(static_cast<T>(p.x * m.m11 + p.y * m.m21 + m.dx), static_cast<T>(p.x * m.m12 + p.y * m.m22 + m.dy));
    }
    void Line(const Point& end) {
      const SPoint e = Put(end);
      if (!stroked) return m_processor.BeginFigure(e, false);
      const double v[2] = {e.x, e.y};
      m_processor.AddSegment(SegmentLine, v, 2);
    }
    void Cubic(const Point& c1, const Point& c2, const Point& end) {
      const SPoint a = Put(c1), b = Put(c2), e = Put(end);
      if (!stroked) return m_processor.BeginFigure(e, false);
      const double v[6] = {a.x, a.y, b.x, b.y, e.x, e.y};
      m_processor.AddSegment(SegmentCBez, v, 6);
    }

    CStrokeProcessorT& m_processor;
    CTransformT<T> m_geometry;
  };

  CComPtr<IStrokeSegmentGenerator> m_generator;
  CTransformT<double> m_device;
  double m_thickness = 1;
  double m_w = 0.5;
  const double* m_dashes = nullptr;
  std::size_t m_dashCount = 0;
  double m_dashSum = 0;
  std::int32_t m_startCap = 0, m_dashCap = 0, m_endCap = 0;
  double m_offset = 0;

  SPoint m_figureStart, m_current, m_startDirection, m_lastEnd, m_lastEndDirection;
  SPoint m_pendingEndPoint, m_pendingEndDirection;
  bool m_pendingDashEnd = false;
  std::size_t m_i = 0;
  double m_r = 0;
  int m_segmentCount = 0;
  int m_startState = 0, m_endState = 2;
  std::uint64_t m_pieces = 0, m_work = 0;
  // The pattern is fine in every direction.
  bool m_fine = false;
  CVisibleBox m_visible;
  bool m_boxed = false, m_leftOut = false;

  bool m_startDirectionSet = false;
  bool m_startSettled = false;
  bool m_startOnDash = true;
  bool m_dashEnded = false;
  bool m_pieceOpen = false;
  bool m_onlyZeroLength = true;
  bool m_gapSeen = false;
  bool m_startStroked = true;
  bool m_hasSegments = true;
  bool m_lastZeroLength = false;
  bool m_firstZeroLength = false;
  bool m_joinAllowed = true;
  bool m_pendingDashStart = false;
  bool m_dashEndedHere = false;
  bool m_closing = false;
  bool m_laterDashStart = false;
  bool m_noGap = true;
};

}  // namespace Korv
