// Flattening and bounds of point buffers against AGG's curve subdivision.
//
// Input (fixed seed): cubic Béziers and elliptical arcs spanning 10 to 200
// device units under one rotate-and-scale matrix, each set in a float and a
// double point buffer. KORV_BENCH_SCALE (default 1) divides the counts.
#include <benchmark/benchmark.h>

#include <agg_basics.h>
#include <agg_bezier_arc.h>
#include <agg_curves.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CElliptArcT.h"
#include "CPathBuilderT.h"
#include "CPointBuffer.h"
#include "CRatioReporter.h"

using namespace Korv;

namespace {

// Measures how many curves per second are flattened or bounded by the point buffers and by AGG,
// and how fast the resulting vertices could be stored with no curve work at all. GetInput uses
// Random to build one shared set of cubics and arcs on first use, which the timed cases read.
// LinesPerCurve flattens that set once, untimed, to tell the store-only cases how many vertices to
// write. Each case ends in Record, which publishes its rate; the reporter is handed g_rates, and
// main looks rates up there by case name to print ratios and time per curve.
class Random {
 public:
  explicit Random(std::uint64_t seed) : m_state(seed) {}
  double Uniform(double lo, double hi) {
    // A linear congruential step; the unsigned multiplication wraps modulo 2^64 by design.
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits divided by 2^53 give a fraction from 0 to below 1, exactly representable in
    // a double. A state of 2^63 gives 0.5, so Uniform(5, 100) returns 52.5.
    return lo + (hi - lo) * (static_cast<double>(m_state >> 11) * (1.0 / 9007199254740992.0));
  }

 private:
  std::uint64_t m_state;
};

struct Cubic {
  // Four control points as x, y pairs, the start point first.
  double p[8];
};
struct Arc {
  // In path space, before kMatrix. The rotation is in degrees; large and sweep are flags held as 0
  // or 1 so that they can be written as plain path values.
  double x0, y0, rx, ry, rotation, large, sweep, x1, y1;
  double d;  // the largest distance of our polyline from the exact arc
};

const double kScale = 2.0;
const double kAngle = 0.3;
// Lengths double under this matrix. It is applied as x * m11 + y * m21 + dx and x * m12 + y * m22
// + dy, which the AGG cases spell out by hand.
const CTransformT<double> kMatrix(kScale* std::cos(kAngle), kScale* std::sin(kAngle), -kScale * std::sin(kAngle),
                                  kScale* std::cos(kAngle), 13, 17);

struct Input {
  std::vector<Cubic> cubics;
  std::vector<Arc> arcs;
  // Index 0 is the float buffer and index 1 the double one, the same numbers that are passed as
  // the precision.
  IPointBuffer* cubicBuffers[2] = {nullptr, nullptr};
  IPointBuffer* arcBuffers[2] = {nullptr, nullptr};
};

std::size_t Divisor() {
  const char* s = std::getenv("KORV_BENCH_SCALE");
  const long v = s ? std::atol(s) : 1;
  // An unset, unreadable, zero or negative setting counts as 1, so the division in GetInput cannot
  // be by zero. A setting of 10 gives 100,000 cubics and 10,000 arcs.
  return v > 0 ? static_cast<std::size_t>(v) : 1;
}

void AddTo(IPointBuffer* b, int precision, const double* v, std::size_t n, int type) {
  if (precision == 0) {
    // Seven is the longest segment added here, the arc, so n must not exceed it. The size passed
    // to AddSegment is in bytes: 4 per float, 8 per double.
    float f[7];
    for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<float>(v[i]);
    b->AddSegment(f, n * 4, n, type);
  } else {
    b->AddSegment(v, n * 8, n, type);
  }
}

// The largest distance between the arc and the chords our flattening gives it.
double MeasureDeviation(const Arc& a) {
  CElliptArcT<double> curve(SPoint(a.x0, a.y0), SPoint(a.rx, a.ry), a.rotation, a.large > 0, a.sweep > 0,
                            SPoint(a.x1, a.y1));
  curve.Measure();
  double worst = 0, t0 = 0;
  SPoint p0 = curve.GetPoint(0);
  double t = 0;
  // Walks the vertices in parameter order. The loop ends on exact equality, so it relies on the
  // last parameter being exactly 1.
  do {
    t = curve.GetNextVertexParam(t);
    const SPoint p1 = curve.GetPoint(t);
    // The curve point halfway in parameter between two vertices stands for the worst point of that
    // chord.
    const SPoint m = curve.GetPoint((t0 + t) / 2);
    const double dx = p1.x - p0.x, dy = p1.y - p0.y, l = std::hypot(dx, dy);
    // The cross product over the chord length is the distance of m from the chord. For a chord
    // from (0, 0) to (4, 0) and m at (2, 0.5) it is |-2| / 4 = 0.5. Chords of zero length are
    // skipped to avoid dividing by zero.
    if (l > 0) worst = std::max(worst, std::fabs((m.x - p0.x) * dy - (m.y - p0.y) * dx) / l);
    p0 = p1;
    t0 = t;
  } while (t != 1);
  // Kept above zero because AggArcs divides by this value.
  return worst > 0 ? worst : 1e-9;
}

const Input& GetInput() {
  // Built once, on the first call, and kept until the process ends, so the cases may hold
  // references and buffer pointers into it. The cases call it before their timed loops.
  static Input input = [] {
    Input in;
    Random rnd(20240601);
    const std::size_t cubicCount = 1000000 / Divisor(), arcCount = 100000 / Divisor();
    // Path-space spans of 5 to 100 give 10 to 200 device units under the scale of 2.
    for (std::size_t i = 0; i < cubicCount; ++i) {
      Cubic c;
      const double x = rnd.Uniform(-1000, 1000), y = rnd.Uniform(-1000, 1000), span = rnd.Uniform(5, 100);
      c.p[0] = x, c.p[1] = y;
      // The comma operator orders the draws, x before y, so the same seed gives the same curves.
      for (int k = 2; k < 8; k += 2) c.p[k] = x + rnd.Uniform(-span, span), c.p[k + 1] = y + rnd.Uniform(-span, span);
      in.cubics.push_back(c);
    }
    for (std::size_t i = 0; i < arcCount; ++i) {
      Arc a;
      // Radii of 2.5 to 50 mean diameters of 5 to 100, which the scale of 2 turns into 10 to 200
      // device units.
      const double r = rnd.Uniform(2.5, 50), ratio = rnd.Uniform(0.5, 1);
      a.rx = r, a.ry = r * ratio, a.rotation = rnd.Uniform(0, 180);
      const double cx = rnd.Uniform(-1000, 1000), cy = rnd.Uniform(-1000, 1000);
      const double t0 = rnd.Uniform(0, 2 * M_PI), sweepAngle = rnd.Uniform(0.8, 1.2) * M_PI * (rnd.Uniform(0, 1) < 0.5 ? -1 : 1);
      const double phi = a.rotation * M_PI / 180;
      // The point at angle t of the ellipse, turned by phi about the centre. Taking both end
      // points from one ellipse means that the radii fit them, apart from rounding.
      auto at = [&](double t, double* x, double* y) {
        const double ex = a.rx * std::cos(t), ey = a.ry * std::sin(t);
        *x = cx + ex * std::cos(phi) - ey * std::sin(phi);
        *y = cy + ex * std::sin(phi) + ey * std::cos(phi);
      };
      at(t0, &a.x0, &a.y0);
      at(t0 + sweepAngle, &a.x1, &a.y1);
      // The flags follow from the signed sweep: -1.1 pi gives large 1 and sweep 0, 0.9 pi gives
      // large 0 and sweep 1.
      a.large = std::fabs(sweepAngle) > M_PI ? 1 : 0;
      a.sweep = sweepAngle > 0 ? 1 : 0;
      // Must come after the other fields are set, since the measurement reads them all.
      a.d = MeasureDeviation(a);
      in.arcs.push_back(a);
    }
    for (int precision : {0, 1}) {
      CreatePointBuffer(precision, &in.cubicBuffers[precision]);
      for (const Cubic& c : in.cubics) {
        // Each cubic is its own figure: a move to the start point, then the remaining three
        // control points. LinesPerCurve depends on there being one move per curve.
        AddTo(in.cubicBuffers[precision], precision, c.p, 2, 0);
        AddTo(in.cubicBuffers[precision], precision, c.p + 2, 6, 5);
      }
      CreatePointBuffer(precision, &in.arcBuffers[precision]);
      for (const Arc& a : in.arcs) {
        const double move[2] = {a.x0, a.y0};
        // The order is radii, rotation, both flags, end point; the start point comes from the move
        // before it.
        const double arc[7] = {a.rx, a.ry, a.rotation, a.large, a.sweep, a.x1, a.y1};
        AddTo(in.arcBuffers[precision], precision, move, 2, 0);
        AddTo(in.arcBuffers[precision], precision, arc, 7, 8);
      }
    }
    return in;
  }();
  return input;
}

std::map<std::string, double> g_rates;

void Record(benchmark::State& state, std::size_t segments, std::size_t vertices) {
  // The library multiplies this by the iterations and divides by the time: 100,000 arcs over 20
  // iterations in one second give 2 million per second. The vertex count below is that of a single
  // pass.
  state.counters["segments/s"] = benchmark::Counter(static_cast<double>(segments), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["vertices"] = static_cast<double>(vertices);
}

// Ours: Transform on a fresh copy (copying not timed).
void Flatten(benchmark::State& state, bool arcs, int precision) {
  const Input& in = GetInput();
  IPointBuffer* source = arcs ? in.arcBuffers[precision] : in.cubicBuffers[precision];
  std::size_t vertices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    IPointBuffer* copy = nullptr;
    CreatePointBuffer(precision, &copy);
    copy->AppendPath(source);
    state.ResumeTiming();
    // Transform changes the buffer it is called on, replacing curves by lines, so a copy used
    // twice would have no curves left to flatten. Releasing the copy is kept out of the time as
    // well.
    copy->Transform(&kMatrix);
    state.PauseTiming();
    vertices = copy->GetTypeCount();
    copy->Release();
    state.ResumeTiming();
  }
  Record(state, arcs ? in.arcs.size() : in.cubics.size(), vertices);
}

void Bounds(benchmark::State& state, bool arcs, int precision) {
  const Input& in = GetInput();
  IPointBuffer* source = arcs ? in.arcBuffers[precision] : in.cubicBuffers[precision];
  SRect r;
  for (auto _ : state) {
    // Works on the shared source directly, so unlike Flatten it needs no copy and no timer pauses.
    source->GetBounds(&kMatrix, &r);
    benchmark::DoNotOptimize(r);
  }
  // No vertices are produced that could be counted, hence 0.
  Record(state, arcs ? in.arcs.size() : in.cubics.size(), 0);
}

struct Vertex {
  double x, y;
};

// A growing array of vertices that doubles through realloc, as our path store does.
class CVertexArray {
 public:
  ~CVertexArray() { std::free(m_data); }
  void push_back(const Vertex& v) {
    if (m_size == m_capacity) {
      // Starts at 32 and doubles: 100 vertices pass through capacities 32, 64 and 128.
      m_capacity = m_capacity ? m_capacity * 2 : 32;
      // The first call passes null, which realloc treats as a plain allocation. Moving elements as
      // raw bytes is valid only while Vertex stays trivially copyable.
      m_data = static_cast<Vertex*>(std::realloc(m_data, m_capacity * sizeof(Vertex)));
      if (m_data == nullptr) std::abort();
    }
    m_data[m_size++] = v;
  }
  const Vertex* begin() const { return m_data; }
  const Vertex* end() const { return m_data + m_size; }
  Vertex* data() { return m_data; }
  std::size_t size() const { return m_size; }

 private:
  Vertex* m_data = nullptr;
  std::size_t m_size = 0, m_capacity = 0;
};

// AGG: the control points mapped by the matrix, then curve4_div with its own
// flatness test; vertices go into a growing array.
template <bool kBounds>
void AggCubics(benchmark::State& state) {
  const Input& in = GetInput();
  std::size_t vertices = 0;
  for (auto _ : state) {
    // Starts empty in each iteration, so the cost of growing is part of the time.
    CVertexArray out;
    agg::curve4_div curve;
    // AGG takes half a unit over this scale as its distance tolerance, so 1.0 allows 0.5. That is
    // in device units, since the points are mapped before subdivision.
    curve.approximation_scale(1.0);
    // Zero switches off the angle condition and leaves flatness to the distance test.
    curve.angle_tolerance(0.0);
    for (const Cubic& c : in.cubics) {
      double p[8];
      for (int k = 0; k < 8; k += 2) {
        // An affine map of the control points maps the whole curve, so four points are transformed
        // rather than every vertex.
        p[k] = c.p[k] * kMatrix.m11 + c.p[k + 1] * kMatrix.m21 + kMatrix.dx;
        p[k + 1] = c.p[k] * kMatrix.m12 + c.p[k + 1] * kMatrix.m22 + kMatrix.dy;
      }
      curve.init(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
      double x, y;
      while (!agg::is_stop(curve.vertex(&x, &y))) out.push_back({x, y});
    }
    if constexpr (kBounds) {
      // An inverted box, so the first vertex sets all four sides.
      double b[4] = {1e300, 1e300, -1e300, -1e300};
      for (const Vertex& v : out) {
        b[0] = std::min(b[0], v.x), b[1] = std::min(b[1], v.y), b[2] = std::max(b[2], v.x), b[3] = std::max(b[3], v.y);
      }
      benchmark::DoNotOptimize(b);
    }
    vertices = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Record(state, in.cubics.size(), vertices);
}

// AGG: bezier_arc_svg, then curve4_div on its cubics with the same deviation
// as our polyline; vertices mapped by the matrix into a growing array.
template <bool kBounds>
void AggArcs(benchmark::State& state) {
  const Input& in = GetInput();
  std::size_t vertices = 0;
  for (auto _ : state) {
    CVertexArray out;
    agg::curve4_div curve;
    curve.angle_tolerance(0.0);
    for (const Arc& a : in.arcs) {
      agg::bezier_arc_svg arc(a.x0, a.y0, a.rx, a.ry, a.rotation * M_PI / 180, a.large > 0, a.sweep > 0, a.x1, a.y1);
      // Turns the measured deviation into AGG's tolerance: d = 0.1 gives a scale of 5, and 0.5 / 5
      // = 0.1 again. As d is in path space, the curve is subdivided there and its vertices are
      // mapped afterwards.
      curve.approximation_scale(0.5 / a.d);
      const double* v = arc.vertices();
      const unsigned n = arc.num_vertices();
      // n counts doubles, not points. Consecutive cubics share an end point, so the step is 6: two
      // cubics take 14 values and start at 0 and 6.
      for (unsigned k = 0; k + 7 < n; k += 6) {
        curve.init(v[k], v[k + 1], v[k + 2], v[k + 3], v[k + 4], v[k + 5], v[k + 6], v[k + 7]);
        double x, y;
        // Each cubic gives out its own start point, so the joints inside an arc are stored twice
        // and counted twice.
        while (!agg::is_stop(curve.vertex(&x, &y))) {
          out.push_back({x * kMatrix.m11 + y * kMatrix.m21 + kMatrix.dx, x * kMatrix.m12 + y * kMatrix.m22 + kMatrix.dy});
        }
      }
    }
    if constexpr (kBounds) {
      double b[4] = {1e300, 1e300, -1e300, -1e300};
      for (const Vertex& v : out) {
        b[0] = std::min(b[0], v.x), b[1] = std::min(b[1], v.y), b[2] = std::max(b[2], v.x), b[3] = std::max(b[3], v.y);
      }
      benchmark::DoNotOptimize(b);
    }
    vertices = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Record(state, in.arcs.size(), vertices);
}

// The lines each curve of a set flattens to, in our flattening (the same
// vertex count as AGG's for the cubics), measured once before timing.
const std::vector<std::uint32_t>& LinesPerCurve(bool arcs) {
  // One cached list for cubics and one for arcs, filled on first request.
  static std::vector<std::uint32_t> counts[2];
  std::vector<std::uint32_t>& out = counts[arcs ? 1 : 0];
  if (out.empty()) {
    const Input& in = GetInput();
    // The double buffer is used for both precisions, so the float floors write the double
    // flattening's vertex counts.
    IPointBuffer* source = arcs ? in.arcBuffers[1] : in.cubicBuffers[1];
    IPointBuffer* copy = nullptr;
    CreatePointBuffer(1, &copy);
    copy->AppendPath(source);
    copy->Transform(&kMatrix);
    const std::uint8_t* t = nullptr;
    std::size_t count = 0;
    copy->GetTypes(&t, &count);
    for (std::size_t i = 0; i < count; ++i) {
      // A move opens a new curve and any other type adds a line to it: the types 0, 1, 1, 0, 1
      // give the counts 2 and 1.
      if (t[i] == 0) {
        out.push_back(0);
      } else if (!out.empty()) {
        ++out.back();
      }
    }
    copy->Release();
  }
  return out;
}

// The memory floor of each side: the same number of vertices written with no
// flattening at all, into a fresh path store (a move and its lines per curve)
// and into AGG's growing array. A flattening row cannot beat its floor.
template <class T>
void StoreFloor(benchmark::State& state, bool arcs) {
  // Fetched before the loop, so the flattening behind it is not timed.
  const std::vector<std::uint32_t>& lines = LinesPerCurve(arcs);
  std::size_t vertices = 0;
  for (auto _ : state) {
    CPathBuilderT<T> store;
    const T move[2] = {1, 2};
    for (std::uint32_t n : lines) {
      store.AddSegment(move, 2, 0);
      // Reserve, write, then commit the same n. The reserved space takes two values per line, so n
      // = 3 writes six. The values themselves carry no meaning.
      T* out = store.ReserveLines(n);
      for (std::uint32_t k = 0; k < n; ++k) out[2 * k] = static_cast<T>(k), out[2 * k + 1] = static_cast<T>(n);
      store.CommitLines(n);
    }
    vertices = store.GetTypeCount();
    benchmark::DoNotOptimize(store.GetValueData());
  }
  Record(state, lines.size(), vertices);
}

void StoreFloorFloat(benchmark::State& state, bool arcs) { StoreFloor<float>(state, arcs); }
void StoreFloorDouble(benchmark::State& state, bool arcs) { StoreFloor<double>(state, arcs); }

// For the cubics only: AGG flattens arcs to other vertex counts than ours.
void AggStoreFloor(benchmark::State& state) {
  const std::vector<std::uint32_t>& lines = LinesPerCurve(false);
  std::size_t vertices = 0;
  for (auto _ : state) {
    CVertexArray out;
    for (std::uint32_t n : lines) {
      // The bound is inclusive so that the move is written too: n = 3 stores four vertices.
      for (std::uint32_t k = 0; k <= n; ++k) out.push_back({static_cast<double>(k), static_cast<double>(n)});
    }
    vertices = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Record(state, lines.size(), vertices);
}

}  // namespace

// The captured arguments are the arc flag and the precision index. The case names are repeated in
// main's tables, so a rename has to be made in both places.
BENCHMARK_CAPTURE(Flatten, Cubic_Float, false, 0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Flatten, Cubic_Double, false, 1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Flatten, Arc_Float, true, 0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Flatten, Arc_Double, true, 1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Bounds, Cubic_Float, false, 0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Bounds, Cubic_Double, false, 1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Bounds, Arc_Float, true, 0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Bounds, Arc_Double, true, 1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The template argument chooses whether a pass over the vertices for their bounding box is added
// to the flattening.
BENCHMARK_TEMPLATE(AggCubics, false)->Name("AggFlatten/Cubic")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_TEMPLATE(AggArcs, false)->Name("AggFlatten/Arc")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_TEMPLATE(AggCubics, true)->Name("AggBounds/Cubic")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_TEMPLATE(AggArcs, true)->Name("AggBounds/Arc")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(StoreFloorFloat, Cubic_Float, false)->Name("StoreFloor/Cubic_Float")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(StoreFloorDouble, Cubic_Double, false)->Name("StoreFloor/Cubic_Double")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(StoreFloorFloat, Arc_Float, true)->Name("StoreFloor/Arc_Float")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(StoreFloorDouble, Arc_Double, true)->Name("StoreFloor/Arc_Double")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(AggStoreFloor)->Name("AggStoreFloor/Cubic")->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter("segments/s", g_rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nSegments per second, ours / AGG (1 or more meets the target):\n");
  // Both precisions are compared with the same AGG row, which works in doubles.
  const char* rows[][2] = {{"Flatten/Cubic_Float", "AggFlatten/Cubic"}, {"Flatten/Cubic_Double", "AggFlatten/Cubic"},
                           {"Flatten/Arc_Float", "AggFlatten/Arc"},     {"Flatten/Arc_Double", "AggFlatten/Arc"},
                           {"Bounds/Cubic_Float", "AggBounds/Cubic"},   {"Bounds/Cubic_Double", "AggBounds/Cubic"},
                           {"Bounds/Arc_Float", "AggBounds/Arc"},       {"Bounds/Arc_Double", "AggBounds/Arc"}};
  auto rate = [](const char* name) {
    auto it = g_rates.find(name);
    // A case that did not run gives 0, and the tables below leave out rows with a missing side.
    return it == g_rates.end() ? 0.0 : it->second;
  };
  for (const auto& row : rows) {
    const double ours = rate(row[0]), agg = rate(row[1]);
    if (ours > 0 && agg > 0) std::printf("  %-22s %8.2f\n", row[0], ours / agg);
  }
  // Time a flattening row spends above its side's memory floor, and what each
  // side's floor alone is worth against AGG's flattening row.
  std::printf("\nMicroseconds per curve: flattening, its memory floor, and the rest:\n");
  const char* floors[][2] = {{"Flatten/Cubic_Float", "StoreFloor/Cubic_Float"},
                             {"Flatten/Cubic_Double", "StoreFloor/Cubic_Double"},
                             {"AggFlatten/Cubic", "AggStoreFloor/Cubic"},
                             {"Flatten/Arc_Float", "StoreFloor/Arc_Float"},
                             {"Flatten/Arc_Double", "StoreFloor/Arc_Double"}};
  for (const auto& row : floors) {
    const double all = rate(row[0]), floor = rate(row[1]);
    if (all > 0 && floor > 0) {
      // Converts rates to time: 5 million curves per second is 0.2 microseconds each, and a floor
      // of 20 million is 0.05, leaving 0.15 for the flattening itself.
      std::printf("  %-22s %8.3f %8.3f %8.3f\n", row[0], 1e6 / all, 1e6 / floor, 1e6 / all - 1e6 / floor);
    }
  }
  benchmark::Shutdown();
  return 0;
}
