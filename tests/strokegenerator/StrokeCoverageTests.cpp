// Stroke outlines checked against a geometric oracle of their own: each
// outline is flattened and its winding numbers are computed here, at many
// points per seeded random path, and compared with regions built from the
// centre path alone (disc sweeps, dash intervals, segment rectangles with join
// wedges and cap shapes). The outline is made in mode 0 under a device scale of
// 100 and flattened under the same scale, then brought back to path units.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "CElliptArcT.h"
#include "CreateStrokeGenerator.h"
#include "ELineCap.h"
#include "ELineJoin.h"
#include "IFlatStroke.h"
#include "StrokeTestHelpers.h"

using namespace Korv;
using namespace StrokeTest;

namespace {

constexpr int kPaths = 200;
constexpr int kPoints = 10000;
constexpr double kDevice = 100;  // the outline's device scale
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kReported = 5;     // failures printed per test

class Random {
 public:
  explicit Random(std::uint64_t seed) : m_state(seed) {}
  double Uniform(double lo, double hi) {
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * (static_cast<double>(m_state >> 11) * (1.0 / 9007199254740992.0));
  }
  int Index(int n) { return std::min(n - 1, static_cast<int>(Uniform(0, n))); }
  bool Chance(double p) { return Uniform(0, 1) < p; }

 private:
  std::uint64_t m_state;
};

SPoint operator+(SPoint a, SPoint b) { return {a.x + b.x, a.y + b.y}; }
SPoint operator-(SPoint a, SPoint b) { return {a.x - b.x, a.y - b.y}; }
SPoint operator*(double k, SPoint a) { return {k * a.x, k * a.y}; }
SPoint operator*(int k, SPoint a) { return {k * a.x, k * a.y}; }
double Dot(SPoint a, SPoint b) { return a.x * b.x + a.y * b.y; }
double Cross(SPoint a, SPoint b) { return a.x * b.y - a.y * b.x; }
double Length(SPoint a) { return std::hypot(a.x, a.y); }
SPoint Normal(SPoint v) { return {-v.y, v.x}; }

// The squared distance from p to the segment ab.
double SegmentDistance2(const SPoint& p, const SPoint& a, const SPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, px = p.x - a.x, py = p.y - a.y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? (px * dx + py * dy) / l2 : 0.0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  const double ex = px - t * dx, ey = py - t * dy;
  return ex * ex + ey * ey;
}

struct Polyline {
  std::vector<SPoint> points;
  bool closed = false;
};

// The figures of a buffer flattened under a uniform scale, read back in
// double precision and multiplied by back.
std::vector<Polyline> Flatten(IPointBuffer* source, double scale, double back) {
  CComPtr<IPointBuffer> copy;
  EXPECT_EQ(CreatePointBuffer(1, &copy), S_OK);
  EXPECT_EQ(copy->AppendPath(source), S_OK);
  const CTransformT<double> m(scale, 0, 0, scale, 0, 0);
  EXPECT_EQ(copy->Transform(&m), S_OK);
  std::vector<Polyline> out;
  SPoint start;
  bool open = false;
  for (const Seg& s : ReadSegments(copy)) {
    const int kind = SegmentKindOf(static_cast<std::uint8_t>(s.type));
    if (kind == SegmentMove) {
      start = SPoint(s.v[0] * back, s.v[1] * back);
      out.push_back({{start}, false});
      open = true;
    } else if (kind == SegmentClose) {
      if (open) out.back().closed = true;
      open = false;
    } else if (kind == SegmentLine) {
      if (!open) out.push_back({{start}, false});
      open = true;
      out.back().points.emplace_back(s.v[0] * back, s.v[1] * back);
    } else {
      ADD_FAILURE() << "a flattened path holds segment kind " << kind;
    }
  }
  return out;
}

// Winding numbers of figures filled as closed polygons, with the edges sorted
// into horizontal bands.
class CWinding {
 public:
  explicit CWinding(const std::vector<Polyline>& figures) {
    for (const Polyline& f : figures) {
      const std::size_t n = f.points.size();
      for (std::size_t i = 0; n >= 2 && i < n; ++i) m_edges.push_back({f.points[i], f.points[(i + 1) % n]});
    }
    if (m_edges.empty()) return;
    m_top = kInf;
    double bottom = -kInf;
    for (const auto& e : m_edges) {
      m_top = std::min({m_top, e[0].y, e[1].y});
      bottom = std::max({bottom, e[0].y, e[1].y});
    }
    m_bands = static_cast<int>(std::clamp<std::size_t>(m_edges.size() / 4, 1, 2048));
    m_height = std::max((bottom - m_top) / m_bands, 1e-12);
    m_bottom = bottom;
    std::vector<int> counts(m_bands + 1, 0);
    auto range = [&](const std::array<SPoint, 2>& e, int* lo, int* hi) {
      *lo = Band(std::min(e[0].y, e[1].y));
      *hi = Band(std::max(e[0].y, e[1].y));
    };
    for (const auto& e : m_edges) {
      int lo, hi;
      range(e, &lo, &hi);
      for (int b = lo; b <= hi; ++b) ++counts[b + 1];
    }
    for (int b = 0; b < m_bands; ++b) counts[b + 1] += counts[b];
    m_start = counts;
    m_index.resize(counts[m_bands]);
    for (std::size_t k = 0; k < m_edges.size(); ++k) {
      int lo, hi;
      range(m_edges[k], &lo, &hi);
      for (int b = lo; b <= hi; ++b) m_index[counts[b]++] = static_cast<int>(k);
    }
  }

  int At(SPoint p) const {
    if (m_edges.empty() || p.y < m_top || p.y > m_bottom) return 0;
    const int band = Band(p.y);
    int winding = 0;
    for (int k = m_start[band]; k < m_start[band + 1]; ++k) {
      const SPoint a = m_edges[m_index[k]][0], b = m_edges[m_index[k]][1];
      const double side = Cross(b - a, p - a);
      if (a.y <= p.y) {
        if (b.y > p.y && side > 0) ++winding;
      } else if (b.y <= p.y && side < 0) {
        --winding;
      }
    }
    return winding;
  }

 private:
  int Band(double y) const { return std::clamp(static_cast<int>((y - m_top) / m_height), 0, m_bands - 1); }

  std::vector<std::array<SPoint, 2>> m_edges;
  std::vector<int> m_start, m_index;
  double m_top = 0, m_bottom = 0, m_height = 1;
  int m_bands = 1;
};

// The distance to the nearest of a set of segments, answered exactly when a
// segment lies within reach and as infinity otherwise; a uniform grid keeps
// the candidates few.
class CNearest {
 public:
  CNearest(std::vector<std::array<SPoint, 2>> segments, double reach) : m_segments(std::move(segments)) {
    if (m_segments.empty()) return;
    double right = -kInf, bottom = -kInf;
    m_left = m_top = kInf;
    for (const auto& s : m_segments) {
      m_left = std::min({m_left, s[0].x, s[1].x});
      m_top = std::min({m_top, s[0].y, s[1].y});
      right = std::max({right, s[0].x, s[1].x});
      bottom = std::max({bottom, s[0].y, s[1].y});
    }
    m_left -= reach, m_top -= reach, right += reach, bottom += reach;
    m_cell = std::max({reach, (right - m_left) / 128, (bottom - m_top) / 128, 1e-9});
    m_columns = static_cast<int>((right - m_left) / m_cell) + 1;
    m_rows = static_cast<int>((bottom - m_top) / m_cell) + 1;
    std::vector<int> counts(static_cast<std::size_t>(m_columns) * m_rows + 1, 0);
    auto each = [&](const std::array<SPoint, 2>& s, auto&& visit) {
      const int x0 = Column(std::min(s[0].x, s[1].x) - reach), x1 = Column(std::max(s[0].x, s[1].x) + reach);
      const int y0 = Row(std::min(s[0].y, s[1].y) - reach), y1 = Row(std::max(s[0].y, s[1].y) + reach);
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) visit(y * m_columns + x);
    };
    for (const auto& s : m_segments) each(s, [&](int cell) { ++counts[cell + 1]; });
    for (std::size_t c = 1; c < counts.size(); ++c) counts[c] += counts[c - 1];
    m_start = counts;
    m_index.resize(counts.back());
    for (std::size_t k = 0; k < m_segments.size(); ++k)
      each(m_segments[k], [&](int cell) { m_index[counts[cell]++] = static_cast<int>(k); });
  }

  // Stops early, at some distance below enough, once one is found.
  double Distance(SPoint p, double enough = 0) const {
    if (m_segments.empty()) return kInf;
    const int x = static_cast<int>(std::floor((p.x - m_left) / m_cell));
    const int y = static_cast<int>(std::floor((p.y - m_top) / m_cell));
    if (x < 0 || y < 0 || x >= m_columns || y >= m_rows) return kInf;
    const int cell = y * m_columns + x;
    double best = kInf;
    const double stop = enough * enough;
    for (int k = m_start[cell]; k < m_start[cell + 1]; ++k) {
      const auto& s = m_segments[m_index[k]];
      best = std::min(best, SegmentDistance2(p, s[0], s[1]));
      if (best < stop) break;
    }
    return std::sqrt(best);
  }

 private:
  int Column(double x) const { return std::clamp(static_cast<int>((x - m_left) / m_cell), 0, m_columns - 1); }
  int Row(double y) const { return std::clamp(static_cast<int>((y - m_top) / m_cell), 0, m_rows - 1); }

  std::vector<std::array<SPoint, 2>> m_segments;
  std::vector<int> m_start, m_index;
  double m_left = 0, m_top = 0, m_cell = 1;
  int m_columns = 1, m_rows = 1;
};

// The centre figures of a path of moves, lines, quadratics, cubics, arcs and
// closes, sampled densely enough that no chord strays more than about the
// sagitta from its curve: Béziers at even parameter steps bounded by their
// second derivative, arcs at even angle steps. The dash oracle measures arc
// length along these chords and asks for 1e-4.
std::vector<Polyline> Centre(IPointBuffer* input, double sagitta) {
  std::vector<Polyline> out;
  SPoint at, start;
  bool open = false;
  auto lineTo = [&](SPoint p) {
    if (!open) out.push_back({{start}, false});
    open = true;
    out.back().points.push_back(p);
  };
  auto steps = [sagitta](double secondDerivative) {
    return std::clamp(static_cast<int>(std::ceil(std::sqrt(secondDerivative / (8 * sagitta)))), 8, 20000);
  };
  const int arcSteps = sagitta < 1e-3 ? 4096 : 1024;
  for (const Seg& seg : ReadSegments(input)) {
    const double* v = seg.v.data();
    switch (SegmentKindOf(static_cast<std::uint8_t>(seg.type))) {
      case SegmentMove:
        start = at = SPoint(v[0], v[1]);
        out.push_back({{at}, false});
        open = true;
        break;
      case SegmentClose:
        if (open) out.back().closed = true;
        open = false;
        at = start;
        break;
      case SegmentLine:
        lineTo(at = SPoint(v[0], v[1]));
        break;
      case SegmentQBez: {
        const SPoint p0 = at, p1(v[0], v[1]), p2(v[2], v[3]);
        const int n = steps(2 * Length(p2 - 2 * p1 + p0));
        for (int i = 1; i <= n; ++i) {
          const double t = static_cast<double>(i) / n, u = 1 - t;
          lineTo((u * u) * p0 + (2 * u * t) * p1 + (t * t) * p2);
        }
        at = p2;
        break;
      }
      case SegmentCBez: {
        const SPoint p0 = at, p1(v[0], v[1]), p2(v[2], v[3]), p3(v[4], v[5]);
        const int n = steps(6 * std::max(Length(p2 - 2 * p1 + p0), Length(p3 - 2 * p2 + p1)));
        for (int i = 1; i <= n; ++i) {
          const double t = static_cast<double>(i) / n, u = 1 - t;
          lineTo((u * u * u) * p0 + (3 * u * u * t) * p1 + (3 * u * t * t) * p2 + (t * t * t) * p3);
        }
        at = p3;
        break;
      }
      case SegmentElliptArc: {
        const SPoint end(v[5], v[6]);
        const CElliptArcT<double> arc(at, SPoint(v[0], v[1]), v[2], v[3] > 0, v[4] > 0, end);
        for (int i = 1; i <= arcSteps; ++i) lineTo(i == arcSteps ? end : arc.GetPoint(static_cast<double>(i) / arcSteps));
        at = end;
        break;
      }
      default:
        ADD_FAILURE() << "the centre sampler meets segment kind " << seg.type;
    }
  }
  return out;
}

// All segments of the centre figures; a closed figure includes its closing edge.
std::vector<std::array<SPoint, 2>> Segments(const std::vector<Polyline>& figures) {
  std::vector<std::array<SPoint, 2>> out;
  for (const Polyline& f : figures) {
    const std::size_t n = f.points.size();
    for (std::size_t i = 0; i + 1 < n; ++i) out.push_back({f.points[i], f.points[i + 1]});
    if (f.closed && n >= 2) out.push_back({f.points[n - 1], f.points[0]});
    if (n == 1) out.push_back({f.points[0], f.points[0]});
  }
  return out;
}

// The parts of the centre figures that the dash pattern (already scaled by
// the thickness) draws, measured by arc length from each figure's start; a
// dash of length 0 is a point.
std::vector<std::array<SPoint, 2>> DashedSegments(const std::vector<Polyline>& figures,
                                                 const std::vector<double>& dashes, double offset) {
  double sum = 0;
  for (double d : dashes) sum += d;
  std::vector<std::array<SPoint, 2>> out;
  for (const Polyline& f : figures) {
    std::vector<SPoint> pts = f.points;
    if (f.closed && !pts.empty()) pts.push_back(pts.front());
    std::vector<double> at(pts.size(), 0);
    for (std::size_t i = 1; i < pts.size(); ++i) at[i] = at[i - 1] + Length(pts[i] - pts[i - 1]);
    const double total = at.back();
    auto pointAt = [&](double s, std::size_t* hint) {
      while (*hint + 2 < pts.size() && at[*hint + 1] < s) ++*hint;
      const std::size_t i = *hint;
      if (i + 1 >= pts.size()) return pts[i];
      const double l = at[i + 1] - at[i];
      return l > 0 ? pts[i] + (std::clamp(s - at[i], 0.0, l) / l) * (pts[i + 1] - pts[i]) : pts[i];
    };
    // Element 0 of the pattern starts where the offset places it, at or before the figure start.
    double begin = -std::fmod(std::fmod(offset, sum) + sum, sum);
    std::size_t hint = 0;
    for (std::size_t k = 0; begin <= total; k = (k + 1) % dashes.size()) {
      const double end = begin + dashes[k];
      if (k % 2 == 0 && end >= 0) {
        const double a = std::max(begin, 0.0), b = std::min(end, total);
        std::size_t walk = hint;
        SPoint p = pointAt(a, &walk);
        hint = walk;
        for (std::size_t i = walk + 1; i < pts.size() && at[i] < b; ++i) {
          out.push_back({p, pts[i]});
          p = pts[i];
        }
        out.push_back({p, pointAt(b, &walk)});
      }
      begin = end;
    }
  }
  return out;
}

// A path node over the segments with the stroke settings, and the outline it
// strokes to in the mode under the device transform.
struct StrokeCase {
  std::vector<Seg> segments;
  bool isDouble = true;
  double thickness = 1;
  UINT startCap = 1, endCap = 1, dashCap = 1, join = 2;
  double miterLimit = 10;
  std::vector<double> dashes;
  double offset = 0;
};

struct Stroked {
  CComPtr<IPointBuffer> input;
  CComPtr<IPointBuffer> output;
  int type = -1;
};

// box, when given, is the device box the outline must serve; leftOut then
// receives whether figures were left out.
Stroked Stroke(const StrokeCase& c, const CTransformT<double>& device, int mode, const SRect* box = nullptr,
               BOOL* leftOut = nullptr) {
  Node node(c.segments, c.isDouble);
  EXPECT_EQ(node.stroke->SetThickness(c.thickness), S_OK);
  EXPECT_EQ(node.stroke->SetStartLineCap(c.startCap), S_OK);
  EXPECT_EQ(node.stroke->SetEndLineCap(c.endCap), S_OK);
  EXPECT_EQ(node.stroke->SetDashCap(c.dashCap), S_OK);
  EXPECT_EQ(node.stroke->SetLineJoin(c.join), S_OK);
  EXPECT_EQ(node.stroke->SetMiterLimit(c.miterLimit), S_OK);
  if (!c.dashes.empty()) {
      EXPECT_EQ(node.stroke->SetDashArray(c.dashes.data(), c.dashes.size()), S_OK);
    }
  EXPECT_EQ(node.stroke->SetDashOffset(c.offset), S_OK);
  Stroked out;
  EXPECT_EQ(node.data->GetGeometry(&out.input), S_OK);
  CComPtr<IStrokeGenerator> generator;
  EXPECT_EQ(CreateStrokeGenerator(&generator), S_OK);
  CComPtr<IFlatStroke> flat;
  const HRESULT hr = box != nullptr ? generator->GenerateWithin(node.path, &device, mode, box, &flat, leftOut)
                                    : generator->Generate(node.path, &device, mode, &flat);
  EXPECT_EQ(hr, S_OK);
  if (FAILED(hr) || flat == nullptr) return out;
  EXPECT_EQ(flat->GetType(&out.type), S_OK);
  CComPtr<IDataPath> data;
  EXPECT_EQ(flat->GetDataPath(&data), S_OK);
  EXPECT_EQ(data->GetFillRule(), 1u);
  EXPECT_EQ(data->GetGeometry(&out.output), S_OK);
  return out;
}

// A random path of one or two figures of lines, quadratics, cubics (half of
// them drawn to loop) and arcs inside a square of the size, open or closed.
std::vector<Seg> RandomPath(Random& rnd, double size) {
  std::vector<Seg> out;
  auto point = [&] { return SPoint(rnd.Uniform(0, size), rnd.Uniform(0, size)); };
  const int figures = 1 + rnd.Index(2);
  for (int f = 0; f < figures; ++f) {
    SPoint at = point();
    out.push_back({SegmentMove, {at.x, at.y}});
    const int count = 1 + rnd.Index(4);
    for (int k = 0; k < count; ++k) {
      const SPoint end = point();
      switch (rnd.Index(4)) {
        case 0:
          out.push_back({SegmentLine, {end.x, end.y}});
          break;
        case 1: {
          const SPoint c = point();
          out.push_back({SegmentQBez, {c.x, c.y, end.x, end.y}});
          break;
        }
        case 2: {
          SPoint c1 = point(), c2 = point();
          if (rnd.Chance(0.5)) {
            // Controls beyond the far ends make the curve cross itself.
            const SPoint d = end - at, n = rnd.Uniform(-0.8, 0.8) * Normal(d);
            c1 = at + 1.8 * d + n;
            c2 = at + (-0.8) * d + n;
          }
          out.push_back({SegmentCBez, {c1.x, c1.y, c2.x, c2.y, end.x, end.y}});
          break;
        }
        default: {
          const double rx = rnd.Uniform(0.1, 0.7) * size, ry = rnd.Uniform(0.1, 0.7) * size;
          out.push_back({SegmentElliptArc,
                         {rx, ry, rnd.Uniform(0, 360), rnd.Chance(0.5) ? 1.0 : 0.0, rnd.Chance(0.5) ? 1.0 : 0.0,
                          end.x, end.y}});
          break;
        }
      }
      at = end;
    }
    if (rnd.Chance(0.5)) out.push_back({SegmentClose, {}});
  }
  return out;
}

// Tallies of a check over many points; prints the first few failures.
struct Tally {
  long positive = 0, uncovered = 0, overcovered = 0, inside = 0, outside = 0;
  int reported = 0;
  void Fail(long* counter, int path, SPoint p, int winding, double distance, const char* what) {
    ++*counter;
    if (reported++ < kReported)
      ADD_FAILURE() << what << ": path " << path << " at (" << p.x << ", " << p.y << ") winding " << winding
                    << " reference distance " << distance;
  }
};

// Points near the centre segments (within spread) and in their wider box.
std::vector<SPoint> SamplePoints(Random& rnd, const std::vector<std::array<SPoint, 2>>& centre, double spread,
                                 int count) {
  std::vector<SPoint> out;
  if (centre.empty()) return out;
  double left = kInf, top = kInf, right = -kInf, bottom = -kInf;
  for (const auto& s : centre) {
    left = std::min({left, s[0].x, s[1].x});
    top = std::min({top, s[0].y, s[1].y});
    right = std::max({right, s[0].x, s[1].x});
    bottom = std::max({bottom, s[0].y, s[1].y});
  }
  for (int k = 0; k < count; ++k) {
    if (k % 4 != 3) {
      const auto& s = centre[rnd.Index(static_cast<int>(centre.size()))];
      const SPoint c = s[0] + rnd.Uniform(0, 1) * (s[1] - s[0]);
      const double angle = rnd.Uniform(0, 2 * M_PI), r = spread * std::sqrt(rnd.Uniform(0, 1));
      out.push_back(c + SPoint(r * std::cos(angle), r * std::sin(angle)));
    } else {
      out.emplace_back(rnd.Uniform(left - spread, right + spread), rnd.Uniform(top - spread, bottom + spread));
    }
  }
  return out;
}

// Strokes the case in mode 0 at the device scale and compares the outline's
// coverage with the region of points within w of the drawn centre segments:
// covered below w - delta, uncovered beyond w + delta; no winding above 0.
void CheckDiscCoverage(const StrokeCase& c, int path, Random& rnd, Tally& tally) {
  const CTransformT<double> device(kDevice, 0, 0, kDevice, 0, 0);
  const Stroked s = Stroke(c, device, 0);
  ASSERT_NE(s.output, nullptr);
  EXPECT_EQ(s.type, 0);
  const std::vector<Polyline> centre = Centre(s.input, c.dashes.empty() ? 1e-3 : 1e-4);
  const auto all = Segments(centre);
  std::vector<double> dashes;
  for (double d : c.dashes) dashes.push_back(d * c.thickness);
  const auto drawn = dashes.empty() ? all : DashedSegments(centre, dashes, c.offset * c.thickness);
  const double w = c.thickness / 2, delta = 0.01 * w + 0.01;
  const CNearest nearest(drawn, w + delta);
  const CWinding winding(Flatten(s.output, kDevice, 1 / kDevice));
  for (const SPoint& p : SamplePoints(rnd, all, 1.5 * w + 2 * delta, kPoints)) {
    const int n = winding.At(p);
    const double d = nearest.Distance(p, w - delta);
    if (n > 0) tally.Fail(&tally.positive, path, p, n, d, "positive winding");
    if (d < w - delta) {
      ++tally.inside;
      if (n == 0) tally.Fail(&tally.uncovered, path, p, n, d, "uncovered within w");
    } else if (d > w + delta) {
      ++tally.outside;
      if (n != 0) tally.Fail(&tally.overcovered, path, p, n, d, "covered beyond w");
    }
  }
}

void ExpectClean(const Tally& t) {
  EXPECT_EQ(t.positive, 0);
  EXPECT_EQ(t.uncovered, 0);
  EXPECT_EQ(t.overcovered, 0);
  // The sampling reached both sides of the boundary.
  EXPECT_GT(t.inside, kPaths * kPoints / 10);
  EXPECT_GT(t.outside, kPaths * kPoints / 10);
}

double RandomThickness(Random& rnd) { return 0.5 * std::pow(40.0, rnd.Uniform(0, 1)); }

// Any caps, join and miter limit.
void RandomCapsAndJoin(Random& rnd, StrokeCase& c) {
  c.startCap = static_cast<UINT>(rnd.Index(4));
  c.endCap = static_cast<UINT>(rnd.Index(4));
  c.dashCap = static_cast<UINT>(rnd.Index(4));
  c.join = static_cast<UINT>(rnd.Index(3));
  c.miterLimit = rnd.Uniform(1, 12);
}

TEST(StrokeCoverage, RoundStrokesCoverTheDiscSweep) {
  Random rnd(1201);
  Tally tally;
  for (int path = 0; path < kPaths; ++path) {
    StrokeCase c;
    c.thickness = RandomThickness(rnd);
    c.isDouble = path % 2 == 0;
    c.segments = RandomPath(rnd, c.thickness * rnd.Uniform(4, 20));
    CheckDiscCoverage(c, path, rnd, tally);
  }
  ExpectClean(tally);
}

TEST(StrokeCoverage, RoundDashesCoverTheDiscsOverTheDashes) {
  Random rnd(1202);
  Tally tally;
  for (int path = 0; path < kPaths; ++path) {
    StrokeCase c;
    c.thickness = RandomThickness(rnd);
    c.isDouble = path % 2 == 0;
    c.segments = RandomPath(rnd, c.thickness * rnd.Uniform(4, 20));
    const int count = 1 + rnd.Index(4);
    for (int k = 0; k < count; ++k) c.dashes.push_back(rnd.Uniform(0.3, 3));
    c.offset = rnd.Uniform(-3, 3);
    CheckDiscCoverage(c, path, rnd, tally);
  }
  ExpectClean(tally);
}

// An outline made for a device box leaves out figures that land wholly
// outside it, and covers every point inside the box exactly as the whole
// outline does, whatever the caps, join, miter limit and dashes.
TEST(StrokeCoverage, AnOutlineForABoxCoversTheBoxAsTheWholeOutline) {
  Random rnd(1203);
  const CTransformT<double> device(kDevice, 0, 0, kDevice, 0, 0);
  int leftOut = 0, differing = 0;
  for (int path = 0; path < kPaths; ++path) {
    StrokeCase c;
    c.thickness = RandomThickness(rnd);
    c.isDouble = path % 2 == 0;
    const double size = c.thickness * rnd.Uniform(4, 20);
    c.segments = RandomPath(rnd, size);
    RandomCapsAndJoin(rnd, c);
    const int count = 2 * (1 + rnd.Index(2));
    for (int k = 0; k < count; ++k) c.dashes.push_back(rnd.Uniform(0.05, 1));
    c.offset = rnd.Uniform(-3, 3);
    // A box over part of the path, in device pixels.
    const double x0 = rnd.Uniform(0, size / 2), y0 = rnd.Uniform(0, size / 2);
    const SRect box(x0 * kDevice, y0 * kDevice, size / 3 * kDevice, size / 3 * kDevice);
    BOOL cut = FALSE;
    const Stroked whole = Stroke(c, device, 0);
    const Stroked boxed = Stroke(c, device, 0, &box, &cut);
    ASSERT_NE(whole.output, nullptr);
    ASSERT_NE(boxed.output, nullptr);
    if (cut) {
      ++leftOut;
      EXPECT_LT(boxed.output->GetTypeCount(), whole.output->GetTypeCount());
    } else {
      EXPECT_EQ(boxed.output->IsEqual(whole.output), TRUE) << "path " << path;
    }
    const CWinding a(Flatten(whole.output, kDevice, 1 / kDevice));
    const CWinding b(Flatten(boxed.output, kDevice, 1 / kDevice));
    for (int k = 0; k < kPoints / 10; ++k) {
      const SPoint p(x0 + rnd.Uniform(0, size / 3), y0 + rnd.Uniform(0, size / 3));
      if ((a.At(p) != 0) != (b.At(p) != 0) && differing++ < kReported) {
        ADD_FAILURE() << "path " << path << " differs at (" << p.x << ", " << p.y << ")";
      }
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(leftOut, kPaths / 2);
}

// The figures of an outline, each from its move on, in output order.
std::vector<std::vector<Seg>> Figures(IPointBuffer* output) {
  std::vector<std::vector<Seg>> out;
  for (const Seg& s : ReadSegments(output)) {
    if (SegmentKindOf(static_cast<std::uint8_t>(s.type)) == SegmentMove || out.empty()) out.emplace_back();
    out.back().push_back(s);
  }
  return out;
}

bool SameFigure(const std::vector<Seg>& a, const std::vector<Seg>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].type != b[k].type || a[k].v != b[k].v) return false;
  }
  return true;
}

// How far (in device pixels, under a uniform scale) a figure's points, control
// points included, lie from the box: 0 when one of them is inside it.
double FigureGap(const std::vector<Seg>& figure, double scale, const SRect& box) {
  double gap = kInf;
  for (const Seg& s : figure) {
    for (std::size_t k = 0; k + 1 < s.v.size(); k += 2) {
      const double x = s.v[k] * scale, y = s.v[k + 1] * scale;
      const double dx = std::max({box.X - x, x - (box.X + box.Width), 0.0});
      const double dy = std::max({box.Y - y, y - (box.Y + box.Height), 0.0});
      gap = std::min(gap, std::max(dx, dy));
    }
  }
  return gap;
}

// Long dashed lines of hundreds or thousands of pieces that cross a small
// box: the outline made for the box holds exactly the figures of the whole
// outline that can show in it, unchanged and in the same order, however many
// pieces before and after the box are walked without being drawn. Patterns
// with zero-length dashes or gaps, every cap and join, open and closed
// figures, outlines and hairlines.
TEST(StrokeCoverage, AnOutlineForABoxKeepsEveryFigureOfALongDashedLineThatCanShow) {
  Random rnd(1204);
  int kept = 0, leftOut = 0;
  for (int path = 0; path < kPaths; ++path) {
    StrokeCase c;
    c.thickness = RandomThickness(rnd);
    c.isDouble = path % 2 == 0;
    const double size = c.thickness * rnd.Uniform(200, 1000);
    SPoint at(rnd.Uniform(0, size), rnd.Uniform(0, size));
    c.segments.push_back({SegmentMove, {at.x, at.y}});
    const int count = 1 + rnd.Index(4);
    for (int k = 0; k < count; ++k) {
      // Some lines across the whole square, some axis-aligned, some short.
      SPoint end(rnd.Uniform(0, size), rnd.Uniform(0, size));
      if (rnd.Chance(0.2)) end.y = at.y;
      if (rnd.Chance(0.1)) end = at + rnd.Uniform(0.5, 3) * c.thickness * SPoint(1, 0.5);
      c.segments.push_back({SegmentLine, {end.x, end.y}});
      at = end;
    }
    if (rnd.Chance(0.3)) c.segments.push_back({SegmentClose, {}});
    RandomCapsAndJoin(rnd, c);
    const int elements = 2 * (1 + rnd.Index(2));
    for (int k = 0; k < elements; ++k) c.dashes.push_back(rnd.Chance(0.25) ? 0.0 : rnd.Uniform(0.05, 2));
    if (c.dashes[0] + c.dashes[1] == 0) c.dashes[1] = 1;
    c.offset = rnd.Uniform(-3, 3);
    // Every fourth path as a hairline, at a scale that makes it one.
    const bool hairline = path % 4 == 3;
    const double scale = hairline ? 0.5 / c.thickness : 4 / c.thickness;
    const CTransformT<double> device(scale, 0, 0, scale, 0, 0);
    const double side = size * scale * rnd.Uniform(0.02, 0.2);
    const SRect box(rnd.Uniform(0, size * scale - side), rnd.Uniform(0, size * scale - side), side, side);
    const Stroked whole = Stroke(c, device, hairline ? 1 : 0);
    const Stroked boxed = Stroke(c, device, hairline ? 1 : 0, &box);
    ASSERT_NE(whole.output, nullptr);
    ASSERT_NE(boxed.output, nullptr);
    const auto all = Figures(whole.output), some = Figures(boxed.output);
    std::size_t next = 0;
    for (const auto& figure : all) {
      if (next < some.size() && SameFigure(figure, some[next])) {
        ++next;
        ++kept;
        continue;
      }
      ++leftOut;
      // Left out: it must lie clearly beyond the box's two-pixel margin (the
      // values' rounding aside).
      const double gap = FigureGap(figure, scale, box);
      EXPECT_GT(gap, 1.99) << "path " << path << ": a figure within " << gap << " px of the box was left out";
    }
    EXPECT_EQ(next, some.size()) << "path " << path << ": the boxed outline holds figures the whole one lacks";
  }
  EXPECT_GT(kept, kPaths);
  EXPECT_GT(leftOut, 100 * kPaths);
}

// A convex shape (its edges' outer half-planes) or a disc; Distance is the
// signed distance for a disc, and for a polygon the largest signed distance to
// its edge lines, which is exact inside and at most the true distance outside.
struct Shape {
  bool disc = false;
  SPoint centre;
  double radius = 0;
  std::vector<std::array<double, 3>> planes;  // nx, ny, c: n.p - c

  static Shape Disc(SPoint c, double r) { return {true, c, r, {}}; }
  static Shape Polygon(const std::vector<SPoint>& p) {
    Shape s;
    double area = 0;
    for (std::size_t i = 0; i < p.size(); ++i) area += Cross(p[i], p[(i + 1) % p.size()]);
    for (std::size_t i = 0; i < p.size(); ++i) {
      const SPoint e = p[(i + 1) % p.size()] - p[i];
      const double l = Length(e);
      if (l <= 0) continue;
      const SPoint n = (area > 0 ? 1.0 : -1.0) / l * SPoint(e.y, -e.x);
      s.planes.push_back({n.x, n.y, Dot(n, p[i])});
    }
    return s;
  }
  double Distance(SPoint p) const {
    if (disc) return Length(p - centre) - radius;
    double d = -kInf;
    for (const auto& h : planes) d = std::max(d, h[0] * p.x + h[1] * p.y - h[2]);
    return d;
  }
};

// The region a polyline's stroke should cover: a rectangle per segment, the
// outer wedge of each join and the cap shapes of open ends.
std::vector<Shape> ReferenceRegion(const std::vector<SPoint>& pts, bool closed, double w, UINT cap, UINT join,
                                   double limit) {
  std::vector<Shape> out;
  const std::size_t n = pts.size();
  const std::size_t edges = closed ? n : n - 1;
  auto dir = [&](std::size_t i) {
    const SPoint d = pts[(i + 1) % n] - pts[i];
    return (1 / Length(d)) * d;
  };
  for (std::size_t i = 0; i < edges; ++i) {
    const SPoint a = pts[i], b = pts[(i + 1) % n], v = w * Normal(dir(i));
    out.push_back(Shape::Polygon({a + v, b + v, b - v, a - v}));
  }
  for (std::size_t k = closed ? 0 : 1; k < (closed ? n : n - 1); ++k) {
    const SPoint at = pts[k], in = w * dir((k + n - 1) % n), out2 = w * dir(k);
    const double c = Cross(in, out2);
    if (join == 2) {
      out.push_back(Shape::Disc(at, w));
      continue;
    }
    const SPoint a = c < 0 ? at + Normal(in) : at - Normal(in);
    const SPoint b = c < 0 ? at + Normal(out2) : at - Normal(out2);
    if (join == 1) {
      out.push_back(Shape::Polygon({at, a, b}));
      continue;
    }
    // The tip where the two outer edges meet, cut at limit x w from the join point.
    const double t = Cross(b - a, out2) / Cross(in, out2);
    const SPoint tip = a + t * in;
    Shape s = Shape::Polygon({at, a, tip, b});
    const double reach = Length(tip - at);
    if (reach > limit * w) {
      const SPoint u = (1 / reach) * (tip - at);
      s.planes.push_back({u.x, u.y, Dot(u, at) + limit * w});
    }
    out.push_back(s);
  }
  if (!closed) {
    const SPoint ends[2] = {pts[0], pts[n - 1]};
    const SPoint outward[2] = {(-w) * dir(0), w * dir(n - 2)};
    for (int e = 0; e < 2; ++e) {
      const SPoint at = ends[e], v = outward[e], m = Normal(v);
      if (cap == 1) out.push_back(Shape::Disc(at, w));
      if (cap == 2) out.push_back(Shape::Polygon({at + m, at + m + v, at - m + v, at - m}));
      if (cap == 3) out.push_back(Shape::Polygon({at + m, at + v, at - m}));
    }
  }
  return out;
}

// A polyline of 2 to 6 segments, each longer than the thickness, turning by 8
// to 160 degrees at every corner (the closing corners of a closed one too).
std::vector<SPoint> RandomPolyline(Random& rnd, double thickness, bool closed) {
  for (;;) {
    std::vector<SPoint> pts{{rnd.Uniform(0, 10 * thickness), rnd.Uniform(0, 10 * thickness)}};
    double angle = rnd.Uniform(0, 2 * M_PI);
    const int count = closed ? 3 + rnd.Index(4) : 2 + rnd.Index(5);
    for (int k = 0; k < count - (closed ? 1 : 0); ++k) {
      if (k > 0) angle += (rnd.Chance(0.5) ? 1 : -1) * rnd.Uniform(8, 160) * M_PI / 180;
      const double l = thickness * rnd.Uniform(1.2, 5);
      pts.push_back(pts.back() + SPoint(l * std::cos(angle), l * std::sin(angle)));
    }
    if (!closed) return pts;
    // The closing segment and both closing corners must follow the same rules.
    const std::size_t n = pts.size();
    auto turn = [&](SPoint a, SPoint b, SPoint c) {
      const SPoint u = b - a, v = c - b;
      return std::fabs(std::atan2(Cross(u, v), Dot(u, v))) * 180 / M_PI;
    };
    const double closing = Length(pts[0] - pts[n - 1]);
    const double t1 = turn(pts[n - 2], pts[n - 1], pts[0]), t2 = turn(pts[n - 1], pts[0], pts[1]);
    if (closing > 1.2 * thickness && t1 >= 8 && t1 <= 160 && t2 >= 8 && t2 <= 160) return pts;
  }
}

TEST(StrokeCoverage, PolylinesMatchTheReferenceRegion) {
  struct Join {
    UINT join;
    double limit;
  };
  const Join joins[] = {{0, 1}, {0, 2}, {0, 10}, {1, 10}, {2, 10}};
  Random rnd(1203);
  Tally tally;
  int path = 0;
  for (UINT cap = 0; cap < 4; ++cap) {
    for (const Join& j : joins) {
      SCOPED_TRACE(testing::Message() << "cap " << cap << " join " << j.join << " limit " << j.limit);
      for (int k = 0; k < kPaths / 20; ++k, ++path) {
        StrokeCase c;
        c.thickness = RandomThickness(rnd);
        c.isDouble = k % 2 == 0;
        c.startCap = c.endCap = c.dashCap = cap;
        c.join = j.join;
        c.miterLimit = j.limit;
        const bool closed = k % 4 >= 2;
        const std::vector<SPoint> pts = RandomPolyline(rnd, c.thickness, closed);
        c.segments.push_back({SegmentMove, {pts[0].x, pts[0].y}});
        for (std::size_t i = 1; i < pts.size(); ++i) c.segments.push_back({SegmentLine, {pts[i].x, pts[i].y}});
        if (closed) c.segments.push_back({SegmentClose, {}});
        // The reference is built from the coordinates as stored.
        std::vector<SPoint> stored = pts;
        if (!c.isDouble)
          for (SPoint& p : stored) p = SPoint(static_cast<float>(p.x), static_cast<float>(p.y));

        const CTransformT<double> device(kDevice, 0, 0, kDevice, 0, 0);
        const Stroked s = Stroke(c, device, 0);
        ASSERT_NE(s.output, nullptr);
        const CWinding winding(Flatten(s.output, kDevice, 1 / kDevice));
        const double w = c.thickness / 2, delta = 0.01 * w + 0.01;
        const std::vector<Shape> region = ReferenceRegion(stored, closed, w, cap, j.join, j.limit);
        std::vector<std::array<SPoint, 2>> centre;
        for (std::size_t i = 0; i + 1 < stored.size(); ++i) centre.push_back({stored[i], stored[i + 1]});
        if (closed) centre.push_back({stored.back(), stored[0]});
        for (const SPoint& p : SamplePoints(rnd, centre, (j.limit + 1) * w, kPoints)) {
          const int n = winding.At(p);
          double d = kInf;
          for (const Shape& shape : region) d = std::min(d, shape.Distance(p));
          if (n > 0) tally.Fail(&tally.positive, path, p, n, d, "positive winding");
          if (d < -delta) {
            ++tally.inside;
            if (n == 0) tally.Fail(&tally.uncovered, path, p, n, d, "uncovered inside the reference");
          } else if (d > delta) {
            ++tally.outside;
            if (n != 0) tally.Fail(&tally.overcovered, path, p, n, d, "covered outside the reference");
          }
        }
      }
    }
  }
  ExpectClean(tally);
}

// Hairlines trace the centre line: every end point lies on it.
TEST(StrokeCoverage, HairlineEndPointsLieOnTheCentre) {
  Random rnd(1204);
  long points = 0, off = 0;
  int reported = 0;
  for (int path = 0; path < kPaths; ++path) {
    StrokeCase c;
    c.thickness = RandomThickness(rnd);
    c.isDouble = path % 2 == 0;
    c.segments = RandomPath(rnd, c.thickness * rnd.Uniform(4, 20));
    if (path % 3 == 0) c.dashes = {rnd.Uniform(0, 3), rnd.Uniform(0.3, 3)};
    const double scale = rnd.Uniform(0.2, 1) / c.thickness;
    const Stroked s = Stroke(c, CTransformT<double>(scale, 0, 0, scale, 0, 0), 1);
    ASSERT_NE(s.output, nullptr);
    EXPECT_EQ(s.type, 2);
    const CNearest nearest(Segments(Centre(s.input, 1e-3)), 0.02);
    for (const Seg& seg : ReadSegments(s.output)) {
      if (seg.v.size() < 2) continue;
      const SPoint p(seg.v[seg.v.size() - 2], seg.v[seg.v.size() - 1]);
      ++points;
      const double d = nearest.Distance(p);
      if (!(d <= 0.01)) {
        ++off;
        if (reported++ < kReported)
          ADD_FAILURE() << "path " << path << ": end point (" << p.x << ", " << p.y << ") lies " << d
                        << " from the centre";
      }
    }
  }
  EXPECT_EQ(off, 0);
  EXPECT_GT(points, kPaths * 10);
}

}  // namespace
