// The segment generator of stroke outlines: every piece, cap and join becomes
// closed figures of its own, all wound the same way (negative signed area), so
// that their union filled NonZero is the stroke.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <typeinfo>
#include <vector>

#include "CStrokeSegmentGeneratorT.h"

namespace Korv {

template <class T>
class CStrokeOutlineSegmentGeneratorT final : public CStrokeSegmentGeneratorT<T> {
  using Base = CStrokeSegmentGeneratorT<T>;

 public:
  static constexpr double kRoundCapRadius = 1.142374039;
  static constexpr double kRoundCapOuterAngle = 1.0662006817948966;
  static constexpr double kRoundCapInnerAngle = 0.504595645;
  static constexpr double kCollinearBand = 1e-12;

  HRESULT AddLine(CParamCurveT<double>* curve, const double* from, const double* to,
                  const double* halfWidth) override {
    if (!this->HasOutput()) return E_PENDING;
    if (curve == nullptr || from == nullptr || to == nullptr || halfWidth == nullptr) return E_POINTER;
    KORV_TRY {
      using namespace StrokeMath;
      const double w = *halfWidth;
      SPoint p0, p1, n0, n1;
      if (typeid(*curve) == typeid(CLineCurveT<double>)) {
        // A line's direction does not depend on the parameter.
        const CLineCurveT<double>& line = static_cast<const CLineCurveT<double>&>(*curve);
        p0 = line.GetPoint(*from);
        p1 = line.GetPoint(*to);
        n0 = n1 = Scale(Normal(line.GetTangent(*from)), w);
      } else {
        p0 = curve->GetPoint(*from);
        p1 = curve->GetPoint(*to);
        n0 = Scale(Normal(curve->GetTangent(*from)), w);
        n1 = Scale(Normal(curve->GetTangent(*to)), w);
      }
      const double reach = std::max({std::fabs(n0.x), std::fabs(n0.y), std::fabs(n1.x), std::fabs(n1.y)});
      if (this->Outside(std::min(p0.x, p1.x) - reach, std::min(p0.y, p1.y) - reach, std::max(p0.x, p1.x) + reach,
                        std::max(p0.y, p1.y) + reach)) {
        return S_OK;
      }
      const SPoint figure[6] = {p0, Add(p0, n0), Add(p1, n1), p1, Sub(p1, n1), Sub(p0, n0)};
      this->AppendLineFigure(figure, 6);
    }
    KORV_CATCH_RETURN
  }

  HRESULT AddCurve(CParamCurveT<double>* curve, const double* from, const double* to,
                   const double* halfWidth) override {
    if (!this->HasOutput()) return E_PENDING;
    if (curve == nullptr || from == nullptr || to == nullptr || halfWidth == nullptr) return E_POINTER;
    KORV_TRY {
      m_vertices.clear();
      Base::CollectStrokeVertices(*curve, *from, *to, *halfWidth, m_vertices);
      AddVertices();
    }
    KORV_CATCH_RETURN
  }

  HRESULT AddCap(const std::int32_t* cap, const SPoint* point, const SPoint* direction) override {
    if (!this->HasOutput()) return E_PENDING;
    if (cap == nullptr || point == nullptr || direction == nullptr) return E_POINTER;
    if (*cap < 0 || *cap > 4) return E_INVALIDARG;
    KORV_TRY {
      using namespace StrokeMath;
      const SPoint& at = *point;
      const SPoint& v = *direction;
      const SPoint n = Normal(v);
      // Every point of a cap lies within twice the half width of its point.
      const double reach = 2 * (std::fabs(v.x) + std::fabs(v.y));
      if (*cap >= 1 && *cap <= 3 && this->Outside(at.x - reach, at.y - reach, at.x + reach, at.y + reach)) {
        return S_OK;
      }
      switch (*cap) {
        case 1: {  // round: a half disc drawn as two quarter-circle cubics
          const double b = std::atan2(v.y, v.x);
          const double d = kRoundCapRadius * Length(v);
          auto polar = [&](double angle) { return SPoint(at.x + d * std::cos(angle), at.y + d * std::sin(angle)); };
          this->Append(SegmentMove, {at});
          this->Append(SegmentLine, {Add(at, n)});
          this->Append(SegmentCBez, {polar(b + kRoundCapOuterAngle), polar(b + kRoundCapInnerAngle), Add(at, v)});
          this->Append(SegmentCBez, {polar(b - kRoundCapInnerAngle), polar(b - kRoundCapOuterAngle), Sub(at, n)});
          break;
        }
        case 2:  // square
          this->Append(SegmentMove, {at});
          this->Append(SegmentLine, {Add(at, n)});
          this->Append(SegmentLine, {Add(Add(at, n), v)});
          this->Append(SegmentLine, {Add(Sub(at, n), v)});
          this->Append(SegmentLine, {Sub(at, n)});
          break;
        case 3:  // triangle
          this->Append(SegmentMove, {at});
          this->Append(SegmentLine, {Add(at, n)});
          this->Append(SegmentLine, {Add(at, v)});
          this->Append(SegmentLine, {Sub(at, n)});
          break;
        default:  // flat, and 4: nothing
          break;
      }
    }
    KORV_CATCH_RETURN
  }

  HRESULT AddJoin(const SPoint* point, const SPoint* incoming, const SPoint* outgoing) override {
    if (!this->HasOutput()) return E_PENDING;
    if (point == nullptr || incoming == nullptr || outgoing == nullptr) return E_POINTER;
    const std::int32_t join = this->Join();
    if (join < 0 || join > 3) return E_INVALIDARG;
    KORV_TRY {
      switch (join) {
        case 0:
          AddMiterJoin(*point, *incoming, *outgoing);
          break;
        case 1:
          AddBevelJoin(*point, *incoming, *outgoing);
          break;
        case 2:
          AddRoundJoin(*point, *incoming, *outgoing);
          break;
        default:
          break;
      }
    }
    KORV_CATCH_RETURN
  }

 private:
  using Crossing = std::optional<SPoint>;

  void AddBevelJoin(const SPoint& at, const SPoint& vIn, const SPoint& vOut) {
    using namespace StrokeMath;
    const double c = Cross(vIn, vOut);
    typename Base::CFigure figure;
    if (c < 0) {
      figure.Add(SegmentMove, at);
      figure.Add(SegmentLine, Add(at, Normal(vIn)));
      figure.Add(SegmentLine, Add(at, Normal(vOut)));
    } else if (c > 0) {
      figure.Add(SegmentMove, at);
      figure.Add(SegmentLine, Sub(at, Normal(vOut)));
      figure.Add(SegmentLine, Sub(at, Normal(vIn)));
    }
    this->AppendFigure(figure);
  }

  void AddRoundJoin(const SPoint& at, const SPoint& vIn, const SPoint& vOut) {
    using namespace StrokeMath;
    const double c = Cross(vIn, vOut);
    if (c == 0 && vIn.x * vOut.x >= 0 && vIn.y * vOut.y >= 0) return;
    const double r = Length(vOut);
    SPoint lineTo, arcTo;
    if (c < 0) {
      lineTo = Add(at, Normal(vIn));
      arcTo = Add(at, Normal(vOut));
    } else {
      lineTo = Sub(at, Normal(vOut));
      arcTo = Sub(at, Normal(vIn));
    }
    const double arc[7] = {r, r, 0, 0, 0, arcTo.x, arcTo.y};
    if (!this->Boxed()) {
      // Without a box a figure's segments go out one by one, a single line
      // among them as any other segment.
      this->Append(SegmentMove, {at});
      this->Append(SegmentLine, {lineTo});
      this->AppendValues(SegmentElliptArc, arc, 7);
      return;
    }
    typename Base::CFigure figure;
    figure.Add(SegmentMove, at);
    figure.Add(SegmentLine, lineTo);
    figure.Add(SegmentElliptArc, arc, 7);
    this->AppendFigure(figure);
  }

  void AddMiterJoin(const SPoint& at, const SPoint& vIn, const SPoint& vOut) {
    using namespace StrokeMath;
    double f = this->MiterLimit();
    if (this->m_joinLimit) {
      f = 1;
      this->m_joinLimit = false;
    }
    const double c = Cross(vIn, vOut);
    SPoint a, b, aCut, bCut, tip;
    bool cut = false;
    // A full reversal is ordered like a right turn whatever the sign of the
    // rounding left in C: its A and B are those of a right turn, and the
    // other order would wind the figure the wrong way.
    bool rightTurnOrder = !(c > 0);
    if (c < -kCollinearBand) {
      a = Add(at, Normal(vIn));
      b = Add(at, Normal(vOut));
    } else if (c > kCollinearBand) {
      a = Sub(at, Normal(vIn));
      b = Sub(at, Normal(vOut));
    } else {
      if (Dot(vIn, vOut) >= 0) return;
      a = Add(at, Normal(vIn));
      b = Sub(at, Normal(vIn));
      aCut = Add(a, Scale(vIn, f));
      bCut = Add(b, Scale(vIn, f));
      cut = true;
      rightTurnOrder = true;
    }
    if (!cut) {
      const CLineCurveT<double> lineA(a, Add(a, vIn));
      const CLineCurveT<double> lineB(b, Add(b, vOut));
      tip = lineA.Intersect(lineB);
      const double reach = Distance(tip, at);
      const double limit = f * Length(vIn);
      if (reach > limit) {
        const SPoint d = Scale(Sub(tip, at), limit / reach);
        const SPoint m = Add(at, d);
        const SPoint across = Normal(d);
        aCut = lineA.IntersectRay(m, across);
        bCut = lineB.IntersectRay(m, across);
        cut = true;
      }
    }
    typename Base::CFigure figure;
    figure.Add(SegmentMove, at);
    if (!rightTurnOrder) {
      figure.Add(SegmentLine, b);
      if (cut) {
        figure.Add(SegmentLine, bCut);
        figure.Add(SegmentLine, aCut);
      } else {
        figure.Add(SegmentLine, tip);
      }
      figure.Add(SegmentLine, a);
    } else {
      figure.Add(SegmentLine, a);
      if (cut) {
        figure.Add(SegmentLine, aCut);
        figure.Add(SegmentLine, bCut);
      } else {
        figure.Add(SegmentLine, tip);
      }
      figure.Add(SegmentLine, b);
    }
    this->AppendFigure(figure);
  }

  // Where the ribs of vertices i and j = i + 1 cross strictly inside both.
  Crossing RibCrossing(std::size_t i) const {
    using namespace StrokeMath;
    const SStrokeVertex& v1 = m_vertices[i];
    const SStrokeVertex& v2 = m_vertices[i + 1];
    const SPoint d1 = Sub(v1.right, v1.left), d2 = Sub(v2.right, v2.left);
    const double den = Cross(d1, d2);
    if (den == 0) return std::nullopt;
    const SPoint e = Sub(v2.left, v1.left);
    const double s = Cross(e, d2) / den;
    const double u = Cross(e, d1) / den;
    if (!(s > 0 && s < 1 && u > 0 && u < 1)) return std::nullopt;
    return Add(v1.left, Scale(d1, s));
  }

  // Runs of ribs that do not cross become one figure each; each pair of
  // crossing ribs becomes a figure of two loops meeting at the crossing.
  void AddVertices() {
    const std::size_t n = m_vertices.size();
    std::size_t a = 0;
    Crossing s;
    while (n - a >= 2) {
      std::size_t i = a + 1;
      Crossing x;
      for (; i < n; ++i) {
        x = RibCrossing(i - 1);
        if (x) break;
      }
      if (i == a + 1) {
        const Crossing y = a + 2 < n ? RibCrossing(a + 1) : std::nullopt;
        AddCrossingPair(m_vertices[a], m_vertices[a + 1], *x, s, y);
        s = x;
        a = a + 1;
        continue;
      }
      AddVertexRun(a, i, s, i < n ? x : std::nullopt);
      if (i == n) break;
      const Crossing y = i + 1 < n ? RibCrossing(i) : std::nullopt;
      AddCrossingPair(m_vertices[i - 1], m_vertices[i], *x, std::nullopt, y);
      s = x;
      a = i;
    }
  }

  // The figure of vertices [first, last): left side forward, the end rib,
  // right side backward, the start rib.
  void AddVertexRun(std::size_t first, std::size_t last, const Crossing& start, const Crossing& end) {
    using namespace StrokeMath;
    const SStrokeVertex* v = m_vertices.data();
    this->Append(SegmentMove, {v[first].left});
    for (std::size_t k = first; k + 1 < last; ++k) {
      this->AddSidePiece(v[k].left, v[k + 1].left, v[k].tangent, v[k + 1].tangent);
    }
    const SStrokeVertex& e = v[last - 1];
    if (end) {
      const bool centreFirst = Distance(e.left, e.centre) < Distance(e.left, *end);
      this->Append(SegmentLine, {centreFirst ? e.centre : *end});
      this->Append(SegmentLine, {centreFirst ? *end : e.centre});
    } else {
      this->Append(SegmentLine, {e.centre});
    }
    this->Append(SegmentLine, {e.right});
    for (std::size_t k = last - 1; k > first; --k) {
      this->AddSidePiece(v[k].right, v[k - 1].right, v[k].tangent, v[k - 1].tangent);
    }
    const SStrokeVertex& b = v[first];
    if (start) {
      const bool centreFirst = Distance(b.right, b.centre) < Distance(b.right, *start);
      this->Append(SegmentLine, {centreFirst ? b.centre : *start});
      this->Append(SegmentLine, {centreFirst ? *start : b.centre});
    } else {
      this->Append(SegmentLine, {b.centre});
    }
    this->Close();
  }

  struct SRibParts {
    std::vector<SPoint> left;
    std::vector<SPoint> right;
  };

  // Splits a rib at crossing x into the part from its left end to x and the
  // part from its right end to x, each holding the centre and the other
  // crossing z on its side, so neighbouring figures share vertices.
  static SRibParts SplitRib(const SStrokeVertex& v, const SPoint& x, const Crossing& z) {
    using namespace StrokeMath;
    SRibParts parts;
    const double dx = Distance(v.left, x);
    const double dc = Distance(v.left, v.centre);
    const double dz = z ? Distance(v.left, *z) : 0;
    const bool centreLeft = dc <= dx;
    const bool zLeft = z && dz < dx;
    parts.left.push_back(v.left);
    parts.right.push_back(v.right);
    // Left part: increasing distance from the left end, centre first on a tie.
    if (centreLeft && zLeft) {
      if (dc <= dz) {
        parts.left.push_back(v.centre);
        parts.left.push_back(*z);
      } else {
        parts.left.push_back(*z);
        parts.left.push_back(v.centre);
      }
    } else if (centreLeft) {
      parts.left.push_back(v.centre);
    } else if (zLeft) {
      parts.left.push_back(*z);
    }
    // Right part: decreasing distance from the left end, the crossing z first on a tie.
    const bool centreRight = !centreLeft;
    const bool zRight = z && !zLeft;
    if (centreRight && zRight) {
      if (dz >= dc) {
        parts.right.push_back(*z);
        parts.right.push_back(v.centre);
      } else {
        parts.right.push_back(v.centre);
        parts.right.push_back(*z);
      }
    } else if (centreRight) {
      parts.right.push_back(v.centre);
    } else if (zRight) {
      parts.right.push_back(*z);
    }
    parts.left.push_back(x);
    parts.right.push_back(x);
    return parts;
  }

  void AddCrossingPair(const SStrokeVertex& first, const SStrokeVertex& second, const SPoint& x, Crossing s,
                       Crossing y) {
    using namespace StrokeMath;
    const SStrokeVertex* a = &first;
    const SStrokeVertex* b = &second;
    if (Cross(Sub(a->right, a->left), Sub(b->left, a->left)) < 0) {
      std::swap(a, b);
      std::swap(s, y);
    }
    const SRibParts pa = SplitRib(*a, x, s);
    const SRibParts pb = SplitRib(*b, x, y);
    const SPoint dA = Sub(x, a->left), dB = Sub(x, b->left);
    const bool arcs = Angle(dA, dB) <= Base::kThreeQuarterPi;
    auto edge = [&](const SPoint& from, const SPoint& to) {
      if (arcs) {
        const SPoint control = CLineCurveT<double>(from, Add(from, Normal(dA))).IntersectRay(to, Normal(dB));
        this->Append(SegmentQBez, {control, to});
      } else {
        this->Append(SegmentLine, {to});
      }
    };
    this->Append(SegmentMove, {a->left});
    edge(a->left, b->left);
    for (std::size_t k = 1; k < pb.left.size(); ++k) this->Append(SegmentLine, {pb.left[k]});
    for (std::size_t k = pa.right.size() - 1; k-- > 0;) this->Append(SegmentLine, {pa.right[k]});
    edge(a->right, b->right);
    for (std::size_t k = 1; k < pb.right.size(); ++k) this->Append(SegmentLine, {pb.right[k]});
    for (std::size_t k = pa.left.size() - 1; k-- > 0;) this->Append(SegmentLine, {pa.left[k]});
  }

  // Reused from call to call, so sampling a curve does not allocate each time.
  std::vector<SStrokeVertex> m_vertices;
};

}  // namespace Korv
