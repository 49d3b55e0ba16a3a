#include "AppendMappedSegments.h"

#include <array>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "AppendArcSegment.h"
#include "CScanlineRasterizer.h"
#include "ESegmentType.h"
#include "RasterSubpixel.h"

namespace Korv {

namespace {

// One drawing vertex as the raster context copies it.
class CVertexMap {
 public:
  CVertexMap(const agg::trans_affine* first, const agg::trans_affine* second, double limit)
      : m_first(first), m_second(second), m_limit(limit) {
#if defined(__SSE2__)
    if (first != nullptr) Load(*first, m_firstPairs);
    if (second != nullptr) Load(*second, m_secondPairs);
    m_upper = _mm_set1_pd(limit);
    m_lower = _mm_set1_pd(-limit);
#endif
  }

  void Map(const float* values, double* x, double* y) const {
#if defined(__SSE2__)
    double both;
    std::memcpy(&both, values, sizeof both);
    MapLanes(_mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(both))), x, y);
#else
    MapPoint(static_cast<double>(values[0]), static_cast<double>(values[1]), x, y);
#endif
  }
  bool HasFirst() const { return m_first != nullptr; }
  bool HasSecond() const { return m_second != nullptr; }

  // A vertex given in double precision (one an arc was stored as), mapped
  // the same way.
  void Map(double px, double py, double* x, double* y) const {
#if defined(__SSE2__)
    MapLanes(_mm_setr_pd(px, py), x, y);
#else
    MapPoint(px, py, x, y);
#endif
  }

  // Map with the matrices there known (kFirst: first, kSecond: second) and,
  // when not kClamp, every point known to map within the limit (MapBox's
  // unclamped box holds it), so that the clamp, which would give it back as
  // it is, is left out. The same operations otherwise.
  template <bool kFirst, bool kSecond, bool kClamp>
  [[gnu::always_inline]] void MapKnown(const float* values, double* x, double* y) const {
#if defined(__SSE2__)
    double both;
    std::memcpy(&both, values, sizeof both);
    __m128d p = _mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(both)));
    if constexpr (kFirst) p = Apply(m_firstPairs, p);
    if constexpr (kSecond) p = Apply(m_secondPairs, p);
    if constexpr (kClamp) p = _mm_max_pd(_mm_min_pd(m_upper, p), m_lower);
    _mm_storel_pd(x, p);
    _mm_storeh_pd(y, p);
#else
    Map(values, x, y);
#endif
  }

  // Narrows nothing: widens lo-hi (a box of points given in double
  // precision) to a box holding what Map makes of each of its points. Each
  // bound is what Map's own operations make of a corner: a product never
  // decreases as its point's coordinate grows for a factor not negative and
  // never increases for a negative one, and sums and the clamp never
  // decrease as what they take grows, so every point maps within the mapped
  // corners. False, with lo and hi in no useful state, when a bound is not
  // finite before the clamp (a point of the box may then map to a NaN).
  // *unclamped (when not null) tells whether the box lay within the limit
  // before the clamp (above -limit, not above limit): the clamp then gives
  // every point of it back as it is, bit for bit.
  bool MapBox(double (&lo)[2], double (&hi)[2], bool* unclamped = nullptr) const {
    if (m_first != nullptr && !StepBox(0, lo, hi)) return false;
    if (m_second != nullptr && !StepBox(1, lo, hi)) return false;
    if (unclamped != nullptr)
      *unclamped = lo[0] > -m_limit && lo[1] > -m_limit && hi[0] <= m_limit && hi[1] <= m_limit;
#if defined(__SSE2__)
    const __m128d low = _mm_max_pd(_mm_min_pd(m_upper, _mm_setr_pd(lo[0], lo[1])), m_lower);
    const __m128d high = _mm_max_pd(_mm_min_pd(m_upper, _mm_setr_pd(hi[0], hi[1])), m_lower);
    _mm_storel_pd(&lo[0], low);
    _mm_storeh_pd(&lo[1], low);
    _mm_storel_pd(&hi[0], high);
    _mm_storeh_pd(&hi[1], high);
#else
    for (int k = 0; k < 2; ++k) {
      lo[k] = Clamp(lo[k]);
      hi[k] = Clamp(hi[k]);
    }
#endif
    return true;
  }

 private:
  // One matrix's step of MapBox: matrix 0 is first, 1 second.
  bool StepBox(int matrix, double (&lo)[2], double (&hi)[2]) const {
    const agg::trans_affine& m = matrix == 0 ? *m_first : *m_second;
    // The corner each mapped bound comes from: x takes sx on x and shx on
    // y, y takes shy on x and sy on y.
    const auto pick = [](double factor, double low, double high, bool upper) {
      return (factor >= 0) == upper ? high : low;
    };
    double out[2][2];  // [lower, upper][x, y]
    for (int upper = 0; upper < 2; ++upper) {
      double x = 0;
      double y = 0;
      Transform(matrix, pick(m.sx, lo[0], hi[0], upper != 0), pick(m.shx, lo[1], hi[1], upper != 0), &x, &y);
      out[upper][0] = x;
      Transform(matrix, pick(m.shy, lo[0], hi[0], upper != 0), pick(m.sy, lo[1], hi[1], upper != 0), &x, &y);
      out[upper][1] = y;
    }
    constexpr double kMost = 1.7976931348623157e308;
    for (int k = 0; k < 2; ++k) {
      // A NaN fails both comparisons.
      if (!(out[0][k] >= -kMost && out[0][k] <= kMost && out[1][k] >= -kMost && out[1][k] <= kMost)) return false;
      lo[k] = out[0][k];
      hi[k] = out[1][k];
    }
    return true;
  }

  // A point through one matrix, as Map takes it through that matrix.
  void Transform(int matrix, double px, double py, double* x, double* y) const {
#if defined(__SSE2__)
    const __m128d p = Apply(matrix == 0 ? m_firstPairs : m_secondPairs, _mm_setr_pd(px, py));
    _mm_storel_pd(x, p);
    _mm_storeh_pd(y, p);
#else
    *x = px;
    *y = py;
    (matrix == 0 ? m_first : m_second)->transform(x, y);
#endif
  }

#if defined(__SSE2__)
  // Both coordinates side by side, each lane with the very operations of
  // the scalar steps below: x m11 + y m21 + dx and x m12 + y m22 + dy in
  // that order, then the clamp's two selections.
  void MapLanes(__m128d p, double* x, double* y) const {
    if (m_first != nullptr) p = Apply(m_firstPairs, p);
    if (m_second != nullptr) p = Apply(m_secondPairs, p);
    // _mm_min_pd(a, b) is a < b ? a : b: limit < v ? limit : v, then
    // upper > -limit ? upper : -limit.
    p = _mm_max_pd(_mm_min_pd(m_upper, p), m_lower);
    _mm_storel_pd(x, p);
    _mm_storeh_pd(y, p);
  }
#else
  void MapPoint(double px, double py, double* x, double* y) const {
    *x = px;
    *y = py;
    if (m_first != nullptr) m_first->transform(x, y);
    if (m_second != nullptr) m_second->transform(x, y);
    *x = Clamp(*x);
    *y = Clamp(*y);
  }
#endif

#if defined(__SSE2__)
  // A matrix as the pairs a point's two lanes are multiplied and shifted by:
  // (sx, shy) for x, (shx, sy) for y, then (tx, ty).
  static void Load(const agg::trans_affine& m, __m128d (&pairs)[3]) {
    pairs[0] = _mm_setr_pd(m.sx, m.shy);
    pairs[1] = _mm_setr_pd(m.shx, m.sy);
    pairs[2] = _mm_setr_pd(m.tx, m.ty);
  }

  // What trans_affine::transform gives: tmp * sx + y * shx + tx and
  // tmp * shy + y * sy + ty, summed left to right.
  static __m128d Apply(const __m128d (&pairs)[3], __m128d p) {
    const __m128d xx = _mm_unpacklo_pd(p, p);
    const __m128d yy = _mm_unpackhi_pd(p, p);
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(xx, pairs[0]), _mm_mul_pd(yy, pairs[1])), pairs[2]);
  }

  __m128d m_firstPairs[3];
  __m128d m_secondPairs[3];
  __m128d m_upper;
  __m128d m_lower;
#else
  // Above the limit gives the limit; below it, or a NaN, gives -limit. Two
  // selections the compiler makes without branches: the first keeps a NaN,
  // which the second turns into -limit (a value equal to -limit is -limit).
  double Clamp(double v) const {
    const double upper = m_limit < v ? m_limit : v;
    return upper > -m_limit ? upper : -m_limit;
  }
#endif

  const agg::trans_affine* m_first;
  const agg::trans_affine* m_second;
  double m_limit;
};

// A CVertexMap whose matrices are known to be first (kFirst) and second
// (kSecond) and whose points need the clamp or not (kClamp), as MapKnown
// takes them: the same mapped values.
template <bool kFirst, bool kSecond, bool kClamp>
class CKnownVertexMap {
 public:
  explicit CKnownVertexMap(const CVertexMap& map) : m_map(map) {}
  [[gnu::always_inline]] void Map(const float* values, double* x, double* y) const {
    m_map.MapKnown<kFirst, kSecond, kClamp>(values, x, y);
  }
  void Map(double px, double py, double* x, double* y) const { m_map.Map(px, py, x, y); }

 private:
  const CVertexMap& m_map;
};

// A list of vertices taking what a vertex store would hold: the same
// commands and coordinates, a figure's end only after a drawing vertex (at
// 0, 0, as the store keeps it).
class CVertexListOut {
 public:
  explicit CVertexListOut(std::vector<CRectangleCoverage::SVertex>& list) : m_list(list) {}

  void remove_all() { m_list.clear(); }
  void move_to(double x, double y) { m_list.push_back({x, y, agg::path_cmd_move_to}); }
  void line_to(double x, double y) { m_list.push_back({x, y, agg::path_cmd_line_to}); }
  void close_polygon() {
    if (!m_list.empty() && agg::is_vertex(m_list.back().command))
      m_list.push_back({0.0, 0.0, static_cast<unsigned>(agg::path_cmd_end_poly) | agg::path_flags_close});
  }

 private:
  std::vector<CRectangleCoverage::SVertex>& m_list;
};

// Appends the points a curve approximation hands out after its first as
// lines, as the raster flattener hands them on: one line at least (to the
// first point again should there be no second); x and y are left at the last
// point appended.
template <class TOut, class TCurve>
void AppendCurveLines(TOut& out, TCurve& curve, double* x, double* y) {
  curve.vertex(x, y);
  curve.vertex(x, y);
  double px = *x;
  double py = *y;
  do {
    out.line_to(px, py);
  } while (!agg::is_stop(curve.vertex(&px, &py)));
  *x = px;
  *y = py;
}

// Appends the lines the raster flattener hands on for an arc segment (its
// seven values as stored) drawn from the vertex (*rawX, *rawY) as stored,
// which maps to (*lastX, *lastY): the arc is stored alone after that vertex
// in the flattener's arc store, as a raster path stores it, and what the store
// then holds after the vertex is mapped and flattened as the flattener takes a
// store's lines and curves. *rawX, *rawY and *lastX, *lastY are left at the
// arc's last vertex, stored and mapped. False when the store holds what this
// does not take (a command other than a line or a whole curve), with out
// then in no useful state.
template <class TOut, class TMap>
[[gnu::noinline]] bool AppendArcLines(TOut& out, CMappedCurves& flattener, const float* values, const TMap& map,
                                      double* rawX, double* rawY, double* lastX, double* lastY, bool* curves) {
  double segment[7];
  for (int k = 0; k < 7; ++k) segment[k] = static_cast<double>(values[k]);
  agg::path_storage& arc = flattener.arc;
  arc.remove_all();
  arc.move_to(*rawX, *rawY);
  AppendArcSegment(arc, segment);
  const unsigned total = arc.total_vertices();
  unsigned i = 1;
  while (i < total) {
    double x = 0;
    double y = 0;
    const unsigned command = arc.vertex(i, &x, &y);
    if (command == agg::path_cmd_line_to) {
      map.Map(x, y, lastX, lastY);
      out.line_to(*lastX, *lastY);
      ++i;
      continue;
    }
    // A curve's further points follow it with its command.
    const unsigned points = command == agg::path_cmd_curve4 ? 3u : command == agg::path_cmd_curve3 ? 2u : 0u;
    if (points == 0 || total - i < points) return false;
    double p[6];
    map.Map(x, y, &p[0], &p[1]);
    for (unsigned k = 1; k < points; ++k) {
      double cx = 0;
      double cy = 0;
      if (arc.vertex(i + k, &cx, &cy) != command) return false;
      map.Map(cx, cy, &p[2 * k], &p[2 * k + 1]);
    }
    if (points == 3) {
      flattener.cubic.init(*lastX, *lastY, p[0], p[1], p[2], p[3], p[4], p[5]);
      AppendCurveLines(out, flattener.cubic, lastX, lastY);
    } else {
      flattener.quadratic.init(*lastX, *lastY, p[0], p[1], p[2], p[3]);
      AppendCurveLines(out, flattener.quadratic, lastX, lastY);
    }
    *curves = true;
    i += points;
  }
  arc.last_vertex(rawX, rawY);
  return true;
}

// The appending of AppendMappedSegments, with horizontal and vertical lines
// taken or not; with curves (not null), the curves are approximated by
// their lines on the way, and so are arcs when kArcs. Flattened: the vertex
// store's per-vertex slot lookup is inlined into the loop rather than called
// for every vertex.
template <bool kAxisLines, bool kFlatten, bool kArcs, class TOut, bool kChecked = true, class TMap = CVertexMap>
[[gnu::flatten]] bool AppendMapped(TOut& out, const float* values, std::uint64_t valueCount,
                                   const BYTE* types, std::int32_t count, const TMap& map, bool* curves,
                                   CMappedCurves* flattener) {
  static_assert(kFlatten || !kArcs, "arcs are taken only flattened");
  out.remove_all();
  *curves = false;
  // The last vertex appended, where a curve starts (the flattener's last
  // point: a figure's end is never followed by a curve without a move).
  double lastX = 0;
  double lastY = 0;
  // The last vertex appended as a raster path stores it, before mapping,
  // where an arc starts.
  double rawX = 0;
  double rawY = 0;
  // A figure opened by a drawing segment with no move of its own starts at
  // the last move's point (the origin before any).
  float start[2] = {0, 0};
  // The last drawing vertex before mapping, which a horizontal or vertical
  // line keeps one coordinate of (a raster path reads it back from its store).
  float last[2] = {0, 0};
  bool figurePending = true;
  std::uint64_t used = 0;
  double a[6];
  for (std::int32_t i = 0; i < count; ++i) {
    const int kind = SegmentKindOf(types[i]);
    if constexpr (kChecked) {
      if (kind < 0 || kind == SegmentSCBez || (!kArcs && kind == SegmentElliptArc) ||
          (!kAxisLines && (kind == SegmentLineH || kind == SegmentLineV)))
        return false;
    } else {
      // Checked before (SegmentsTaken): every type byte is a kind taken.
      if (kind < 0) __builtin_unreachable();
    }
    const std::uint64_t needed = kSegmentValueCounts[kind];
    if constexpr (kChecked) {
      if (needed > valueCount - used) return false;
    }
    if (kind == SegmentMove) {
      start[0] = values[used];
      start[1] = values[used + 1];
      if constexpr (kAxisLines) {
        last[0] = start[0];
        last[1] = start[1];
      }
      map.Map(start, &a[0], &a[1]);
      out.move_to(a[0], a[1]);
      if constexpr (kFlatten) {
        lastX = a[0];
        lastY = a[1];
        rawX = start[0];
        rawY = start[1];
      }
      figurePending = false;
      used += needed;
      continue;
    }
    if (kind == SegmentClose) {
      out.close_polygon();
      figurePending = true;
      continue;
    }
    if (figurePending) {
      figurePending = false;
      if constexpr (kAxisLines) {
        last[0] = start[0];
        last[1] = start[1];
      }
      map.Map(start, &a[0], &a[1]);
      out.move_to(a[0], a[1]);
      if constexpr (kFlatten) {
        lastX = a[0];
        lastY = a[1];
        rawX = start[0];
        rawY = start[1];
      }
    }
    const float* v = values + used;
    used += needed;
    if (kind == SegmentLine) {
      if constexpr (kAxisLines) {
        last[0] = v[0];
        last[1] = v[1];
      }
      map.Map(v, &a[0], &a[1]);
      out.line_to(a[0], a[1]);
      if constexpr (kFlatten) {
        lastX = a[0];
        lastY = a[1];
        rawX = v[0];
        rawY = v[1];
      }
    } else if (kAxisLines && (kind == SegmentLineH || kind == SegmentLineV)) {
      last[kind == SegmentLineH ? 0 : 1] = v[0];
      map.Map(last, &a[0], &a[1]);
      out.line_to(a[0], a[1]);
      if constexpr (kFlatten) {
        lastX = a[0];
        lastY = a[1];
        rawX = last[0];
        rawY = last[1];
      }
    } else if (kArcs && kind == SegmentElliptArc) {
      if (!AppendArcLines(out, *flattener, v, map, &rawX, &rawY, &lastX, &lastY, curves)) return false;
      if constexpr (kAxisLines) {
        // A horizontal or vertical line after the arc would keep a
        // coordinate of its last vertex as stored: an arc ending where a
        // float does not hold is left to the raster path.
        last[0] = static_cast<float>(rawX);
        last[1] = static_cast<float>(rawY);
        if (!(static_cast<double>(last[0]) == rawX && static_cast<double>(last[1]) == rawY)) return false;
      }
    } else if (kind == SegmentQBez) {
      map.Map(v, &a[0], &a[1]);
      map.Map(v + 2, &a[2], &a[3]);
      if constexpr (kFlatten) {
        flattener->quadratic.init(lastX, lastY, a[0], a[1], a[2], a[3]);
        AppendCurveLines(out, flattener->quadratic, &lastX, &lastY);
      } else {
        out.curve3(a[0], a[1], a[2], a[3]);
      }
      if constexpr (kAxisLines) {
        last[0] = v[2];
        last[1] = v[3];
      }
      if constexpr (kFlatten) {
        rawX = v[2];
        rawY = v[3];
      }
      *curves = true;
    } else {  // SegmentCBez
      map.Map(v, &a[0], &a[1]);
      map.Map(v + 2, &a[2], &a[3]);
      map.Map(v + 4, &a[4], &a[5]);
      if constexpr (kFlatten) {
        flattener->cubic.init(lastX, lastY, a[0], a[1], a[2], a[3], a[4], a[5]);
        AppendCurveLines(out, flattener->cubic, &lastX, &lastY);
      } else {
        out.curve4(a[0], a[1], a[2], a[3], a[4], a[5]);
      }
      if constexpr (kAxisLines) {
        last[0] = v[4];
        last[1] = v[5];
      }
      if constexpr (kFlatten) {
        rawX = v[4];
        rawY = v[5];
      }
      *curves = true;
    }
  }
  return true;
}

// What AppendMapped (arcs not taken) makes of a type byte, in one word
// summed over a run of type bytes: the values it takes (the low half), one
// for a move or a drawing segment, each of which appends a vertex at least
// (the high half), and whether it refuses the byte (the top bit, all else
// then clear).
inline constexpr unsigned kTakeDrawsShift = 16;
inline constexpr std::uint32_t kTakeValues = (1u << kTakeDrawsShift) - 1;
inline constexpr std::uint32_t kTakeRefused = 1u << 31;
// The type bytes summed into one word at most: neither half overflows (a
// segment takes at most six values), and the refused bit is tested only
// while no sum has reached it.
inline constexpr std::int32_t kTakeRun = 4096;

template <bool kAxisLines>
constexpr std::array<std::uint32_t, 256> MakeSegmentTakes() {
  std::array<std::uint32_t, 256> takes{};
  for (unsigned type = 0; type < 256; ++type) {
    const int kind = SegmentKindOf(static_cast<std::uint8_t>(type));
    if (kind < 0 || kind == SegmentSCBez || kind == SegmentElliptArc ||
        (!kAxisLines && (kind == SegmentLineH || kind == SegmentLineV))) {
      takes[type] = kTakeRefused;
      continue;
    }
    const std::uint32_t draws = kind == SegmentClose ? 0u : 1u;
    takes[type] = static_cast<std::uint32_t>(kSegmentValueCounts[kind]) | (draws << kTakeDrawsShift);
  }
  return takes;
}

template <bool kAxisLines>
inline constexpr std::array<std::uint32_t, 256> kSegmentTakes = MakeSegmentTakes<kAxisLines>();
static_assert(kSegmentValueCounts[SegmentCBez] * kTakeRun <= kTakeValues, "a run's values fit in the low half");
static_assert((static_cast<std::uint64_t>(kTakeRun) << kTakeDrawsShift) < kTakeRefused,
              "a run's drawing segments stay below the refused bit");

// Whether AppendMapped (arcs not taken) accepts the segments, reading only
// their types and how many values they need; *drawing is then the number of
// moves and drawing segments, each of which appends one vertex at least, and
// *used the number of values they take. The values taken only grow from one
// segment to the next, so they fit when their total does; and a refused
// byte refuses the segments wherever it stands. A run of bytes is summed in
// one word, its refused bits gathered apart (the loop is left scalar: the
// table's words are not read as vectors).
template <bool kAxisLines>
[[gnu::optimize("no-tree-vectorize")]] bool SegmentsTaken(std::uint64_t valueCount, const BYTE* types,
                                                          std::int32_t count, std::int64_t* drawing,
                                                          std::uint64_t* used) {
  const std::uint32_t* takes = kSegmentTakes<kAxisLines>.data();
  std::uint64_t values = 0;
  std::int64_t n = 0;
  std::uint32_t seen = 0;
  for (std::int32_t start = 0; start < count; start += kTakeRun) {
    const std::int32_t end = count - start < kTakeRun ? count : start + kTakeRun;
    std::uint32_t sum = 0;
#pragma GCC unroll 4
    for (std::int32_t i = start; i < end; ++i) {
      const std::uint32_t take = takes[types[i]];
      sum += take;
      seen |= take;
    }
    if ((seen & kTakeRefused) != 0) return false;
    values += sum & kTakeValues;
    n += sum >> kTakeDrawsShift;
  }
  if (values > valueCount) return false;
  *drawing = n;
  *used = values;
  return true;
}

// The box of count values (count even) read as x, y pairs, widened to hold
// the origin too when origin; false when a value is not a number.
bool PairBounds(const float* values, std::uint64_t count, bool origin, double (&lo)[2], double (&hi)[2]) {
  if (count == 0) return false;
#if defined(__SSE2__)
  __m128 low = _mm_set1_ps(__builtin_huge_valf());
  __m128 high = _mm_set1_ps(-__builtin_huge_valf());
  __m128 unordered = _mm_setzero_ps();
  std::uint64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(values + i);
    low = _mm_min_ps(low, v);
    high = _mm_max_ps(high, v);
    unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(v, v));
  }
  if (i < count) {
    double pair;
    std::memcpy(&pair, values + i, sizeof pair);
    const __m128 v = _mm_castpd_ps(_mm_set1_pd(pair));
    low = _mm_min_ps(low, v);
    high = _mm_max_ps(high, v);
    unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(v, v));
  }
  if (_mm_movemask_ps(unordered) != 0) return false;
  low = _mm_min_ps(low, _mm_movehl_ps(low, low));
  high = _mm_max_ps(high, _mm_movehl_ps(high, high));
  alignas(16) float l[4];
  alignas(16) float h[4];
  _mm_store_ps(l, low);
  _mm_store_ps(h, high);
#else
  float l[2] = {values[0], values[1]};
  float h[2] = {values[0], values[1]};
  for (std::uint64_t i = 0; i < count; ++i) {
    const float v = values[i];
    if (!(v == v)) return false;
    float& lk = l[i & 1];
    float& hk = h[i & 1];
    if (v < lk) lk = v;
    if (v > hk) hk = v;
  }
#endif
  for (int k = 0; k < 2; ++k) {
    lo[k] = static_cast<double>(l[k]);
    hi[k] = static_cast<double>(h[k]);
    if (origin) {
      if (lo[k] > 0) lo[k] = 0;
      if (hi[k] < 0) hi[k] = 0;
    }
  }
  return true;
}

// Whether every vertex AppendMapped (no axis lines, arcs not taken) hands
// the rasterizer for the segments, taking used values, lies where its
// clipper cuts nothing. Every vertex is a mapped point of the values, the
// mapped origin (a figure begun before any move starts there) or a point of
// a curve's approximation; those the subdividing approximations hand out are
// halfway points between points of the curve's control polygon, or its
// points, so they lie in the box of the mapped control points. That box
// holds the mapped box of all values, and subpixels never decrease as the
// coordinates grow. *unclamped: as MapBox answers it for that box, when this
// answers true (every point Map maps, the values' and the origin, then maps
// within the limit).
bool VerticesWithinClip(const CScanlineRasterizerAA& rasterizer, const float* values, std::uint64_t used,
                        const BYTE* types, const CVertexMap& map, bool* unclamped) {
  double lo[2];
  double hi[2];
  const bool origin = SegmentKindOf(types[0]) != SegmentMove;
  if (!PairBounds(values, used, origin, lo, hi) || !map.MapBox(lo, hi, unclamped)) return false;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  std::int32_t x2 = 0;
  std::int32_t y2 = 0;
  ToSubpixels(lo[0], lo[1], &x1, &y1);
  ToSubpixels(hi[0], hi[1], &x2, &y2);
  return rasterizer.ClipsNothingWithin(x1, y1, x2, y2);
}

template <bool kAxisLines>
HRESULT AddMapped(CScanlineRasterizerAA& rasterizer, CMappedCurves& flattener, const float* values,
                  std::uint64_t valueCount, const BYTE* types, std::int32_t count, const CVertexMap& map) {
  std::int64_t drawing = 0;
  std::uint64_t used = 0;
  if (!SegmentsTaken<kAxisLines>(valueCount, types, count, &drawing, &used) ||
      drawing < CRectangleCoverage::kMaxVertices)
    return S_FALSE;
  const HRESULT reset = rasterizer.Reset();
  if (FAILED(reset)) return reset;
  // The segments are known to be taken: the appending need not test them
  // again.
  const auto produce = [&](auto& sink) {
    bool curves = false;
    AppendMapped<kAxisLines, true, false, std::remove_reference_t<decltype(sink)>, false>(
        sink, values, valueCount, types, count, map, &curves, &flattener);
  };
  // Axis lines take one coordinate alone: their values are not read as
  // pairs, and such paths are clipped as they go.
  bool unclamped = false;
  if (kAxisLines || !VerticesWithinClip(rasterizer, values, used, types, map, &unclamped))
    return rasterizer.AddLongVertexRun(produce);
  // Within the clip (glyph outlines, mostly): the mapping made for the
  // matrices there, and without the clamp when it changes nothing.
  const auto produceKnown = [&](auto known) {
    return [&, known](auto& sink) {
      bool curves = false;
      AppendMapped<kAxisLines, true, false, std::remove_reference_t<decltype(sink)>, false, decltype(known)>(
          sink, values, valueCount, types, count, known, &curves, &flattener);
    };
  };
  if (map.HasFirst() && !map.HasSecond()) {
    if (unclamped) return rasterizer.AddLongVertexRun<true>(produceKnown(CKnownVertexMap<true, false, false>(map)));
    return rasterizer.AddLongVertexRun<true>(produceKnown(CKnownVertexMap<true, false, true>(map)));
  }
  if (map.HasFirst() && map.HasSecond()) {
    if (unclamped) return rasterizer.AddLongVertexRun<true>(produceKnown(CKnownVertexMap<true, true, false>(map)));
    return rasterizer.AddLongVertexRun<true>(produceKnown(CKnownVertexMap<true, true, true>(map)));
  }
  return rasterizer.AddLongVertexRun<true>(produce);
}

}  // namespace

HRESULT AddMappedLines(IScanlineRasterizer* rasterizer, CMappedCurves& flattener, const float* values,
                       std::uint64_t valueCount, const BYTE* types, std::int32_t count,
                       const agg::trans_affine* first, const agg::trans_affine* second, double limit,
                       bool axisLines) {
  if (rasterizer == nullptr || values == nullptr || types == nullptr || count < 0) return S_FALSE;
  // The class is final: the exact type is tested, as AddLineVertices tests it.
  if (typeid(*rasterizer) != typeid(CScanlineRasterizerAA)) return S_FALSE;
  auto& aa = static_cast<CScanlineRasterizerAA&>(*rasterizer);
  const CVertexMap map(first, second, limit);
  return axisLines ? AddMapped<true>(aa, flattener, values, valueCount, types, count, map)
                   : AddMapped<false>(aa, flattener, values, valueCount, types, count, map);
}

bool AppendMappedSegments(agg::path_storage& out, const float* values, std::uint64_t valueCount, const BYTE* types,
                          std::int32_t count, const agg::trans_affine* first, const agg::trans_affine* second,
                          double limit, bool axisLines, bool* curves) {
  if (values == nullptr || types == nullptr || count < 0) return false;
  const CVertexMap map(first, second, limit);
  return axisLines ? AppendMapped<true, false, false>(out, values, valueCount, types, count, map, curves, nullptr)
                   : AppendMapped<false, false, false>(out, values, valueCount, types, count, map, curves, nullptr);
}

bool AppendMappedLines(std::vector<CRectangleCoverage::SVertex>& out, CMappedCurves& flattener, const float* values,
                       std::uint64_t valueCount, const BYTE* types, std::int32_t count,
                       const agg::trans_affine* first, const agg::trans_affine* second, double limit,
                       bool axisLines, bool arcs) {
  if (values == nullptr || types == nullptr || count < 0) return false;
  const CVertexMap map(first, second, limit);
  CVertexListOut list(out);
  bool curves = false;
  if (arcs) {
    return axisLines
               ? AppendMapped<true, true, true>(list, values, valueCount, types, count, map, &curves, &flattener)
               : AppendMapped<false, true, true>(list, values, valueCount, types, count, map, &curves, &flattener);
  }
  return axisLines ? AppendMapped<true, true, false>(list, values, valueCount, types, count, map, &curves, &flattener)
                   : AppendMapped<false, true, false>(list, values, valueCount, types, count, map, &curves, &flattener);
}

int MapLineSegments(CRectangleCoverage::SVertex* out, int max, const float* values, std::uint64_t valueCount,
                    const BYTE* types, std::int32_t count, const agg::trans_affine* first,
                    const agg::trans_affine* second, double limit, bool axisLines) {
  // Longer paths (most glyph outlines) are left to AppendMappedSegments
  // before any of their vertices is mapped.
  if (values == nullptr || types == nullptr || count < 0 || count > max) return -1;
  const CVertexMap map(first, second, limit);
  float start[2] = {0, 0};
  float last[2] = {0, 0};
  bool figurePending = true;
  std::uint64_t used = 0;
  int n = 0;
  double x = 0;
  double y = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const int kind = SegmentKindOf(types[i]);
    if (kind != SegmentMove && kind != SegmentLine && kind != SegmentClose &&
        !(axisLines && (kind == SegmentLineH || kind == SegmentLineV)))
      return -1;
    if (kind == SegmentClose) {
      // The vertex store's close: an end of polygon after a drawing vertex
      // only.
      if (n != 0 && agg::is_vertex(out[n - 1].command)) {
        if (n == max) return -1;
        out[n++] = {0.0, 0.0, static_cast<unsigned>(agg::path_cmd_end_poly) | agg::path_flags_close};
      }
      figurePending = true;
      continue;
    }
    const std::uint64_t needed = kSegmentValueCounts[kind];
    if (needed > valueCount - used) return -1;
    const float* v = values + used;
    used += needed;
    if (kind == SegmentMove) {
      start[0] = last[0] = v[0];
      start[1] = last[1] = v[1];
      figurePending = false;
      if (n == max) return -1;
      map.Map(start, &x, &y);
      out[n++] = {x, y, agg::path_cmd_move_to};
      continue;
    }
    if (figurePending) {
      figurePending = false;
      last[0] = start[0];
      last[1] = start[1];
      if (n == max) return -1;
      map.Map(start, &x, &y);
      out[n++] = {x, y, agg::path_cmd_move_to};
    }
    if (kind == SegmentLine) {
      last[0] = v[0];
      last[1] = v[1];
    } else {
      last[kind == SegmentLineH ? 0 : 1] = v[0];
    }
    if (n == max) return -1;
    map.Map(last, &x, &y);
    out[n++] = {x, y, agg::path_cmd_line_to};
  }
  return n;
}

}  // namespace Korv
