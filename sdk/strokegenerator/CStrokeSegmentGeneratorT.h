// What the outline and hairline segment generators share: the output buffer,
// the join and miter limit, the one-shot join limit, the curve samplers and
// the side piece that connects two consecutive samples.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "AppendRoundSweep.h"
#include "CException.h"
#include "CLineCurveT.h"
#include "CUnknownImplT.h"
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
    m_join = *join;
    m_miterLimit = *miterLimit;
    return S_OK;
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
    KORV_CHECK_HR(m_output->AddSegment(count ? values : nullptr, count * sizeof(T), count, type));
  }
  void AppendValues(std::uint8_t type, const double* values, std::size_t count) {
    T converted[7];
    for (std::size_t i = 0; i < count; ++i) converted[i] = static_cast<T>(values[i]);
    KORV_CHECK_HR(m_output->AddSegment(converted, count * sizeof(T), count, type));
  }
  void Close() { KORV_CHECK_HR(m_output->AddSegment(nullptr, 0, 0, SegmentClose)); }

  bool HasOutput() const { return m_output != nullptr; }
  std::int32_t Join() const { return m_join; }
  double MiterLimit() const { return m_miterLimit; }
  bool JoinLimited() const { return m_joinLimit; }

 protected:
  CStrokeSegmentGeneratorT() = default;

  CComPtr<IPointBuffer> m_output;
  // 3 until Initialize: no join drawn.
  std::int32_t m_join = 3;
  double m_miterLimit = 10.0;
  bool m_joinLimit = false;

 private:
  static void Sweep(std::vector<SStrokeVertex>& v, const SPoint& from, const SPoint& to, const SPoint& c, double w) {
    AppendRoundSweep(v, from, to, c, w);
  }
  static void Sweep(std::vector<SHairlineVertex>& v, const SPoint& from, const SPoint& to, const SPoint& c,
                    double /*w*/) {
    AppendRoundSweep(v, from, to, c);
  }
};

}  // namespace Korv
