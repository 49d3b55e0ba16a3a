// Stroke outlines of a dashed, round-capped path against AGG's dash and stroke
// converters.
//
// Input (fixed seed): one path node with float data, 1,000 open figures of 100
// cubics each, a smooth random walk of 10 to 50 units per cubic; thickness 2,
// dashes {3, 2} (6 and 4 units), offset 0, round joins and caps, miter limit
// 10, identity device transform.
//
// Rows: Stroke generates the outline (mode 0) and reports its segment count;
// StrokeFlat also flattens it to lines with IPointBuffer::Transform, as AGG's
// output is; Agg strokes the same cubics, flattened once beforehand by our
// flattening, through path_storage -> conv_dash -> conv_stroke into a growing
// vertex array (AggReserved: into an array with room for all of them, so
// that only the converters are timed). The ratios of our rows to both AGG rows
// are printed last; the target is StrokeFlat within 1.5 x Agg.
#include <benchmark/benchmark.h>

#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_path_storage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "CPointBuffer.h"
#include "CreateStrokeGenerator.h"
#include "ELineCap.h"
#include "ELineJoin.h"
#include "ESegmentType.h"
#include "IDataPath.h"
#include "IDataStroke.h"
#include "IFlatStroke.h"
#include "IGraphicPath.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"
#include "CRatioReporter.h"

using namespace Korv;

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : m_state(seed) {}
  double Uniform(double lo, double hi) {
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * (static_cast<double>(m_state >> 11) * (1.0 / 9007199254740992.0));
  }

 private:
  std::uint64_t m_state;
};

constexpr int kFigures = 1000;
constexpr int kCubicsPerFigure = 100;
constexpr double kThickness = 2;
const double kDashes[] = {3, 2};

struct Input {
  CComPtr<IGraphicsTreeFactory> factory;
  CComPtr<IGraphicPath> path;
  // The same path flattened by our flattening: per figure, x0 y0 x1 y1 ...
  std::vector<std::vector<double>> polylines;
};

void Add(IPointBuffer* buffer, std::initializer_list<double> values, int type) {
  float f[6];
  std::size_t n = 0;
  for (double v : values) f[n++] = static_cast<float>(v);
  buffer->AddSegment(f, n * sizeof(float), n, type);
}

const Input& GetInput() {
  static Input input = [] {
    Input in;
    CreateGraphicsTreeFactory(&in.factory);
    CComPtr<IPointBuffer> geometry;
    CreatePointBuffer(0, &geometry);
    Random rnd(20241216);
    for (int f = 0; f < kFigures; ++f) {
      double x = rnd.Uniform(-2000, 2000), y = rnd.Uniform(-2000, 2000), angle = rnd.Uniform(0, 2 * M_PI);
      Add(geometry, {x, y}, SegmentMove);
      for (int c = 0; c < kCubicsPerFigure; ++c) {
        // The tangent carries over from one cubic to the next, so the walk is smooth.
        const double length = rnd.Uniform(10, 50), turn = rnd.Uniform(-1.2, 1.2);
        const double next = angle + turn;
        const double x3 = x + length * std::cos(angle + turn / 2), y3 = y + length * std::sin(angle + turn / 2);
        Add(geometry,
            {x + length / 3 * std::cos(angle), y + length / 3 * std::sin(angle), x3 - length / 3 * std::cos(next),
             y3 - length / 3 * std::sin(next), x3, y3},
            SegmentCBez);
        x = x3, y = y3, angle = next;
      }
    }
    CComPtr<IDataPath> data;
    in.factory->CreateDataPath(geometry, &data);
    CComPtr<IDataStroke> stroke;
    in.factory->CreateStroke(&stroke);
    stroke->SetThickness(kThickness);
    stroke->SetDashArray(kDashes, 2);
    stroke->SetDashOffset(0);
    stroke->SetDashCap(static_cast<UINT>(ELineCap::Round));
    stroke->SetStartLineCap(static_cast<UINT>(ELineCap::Round));
    stroke->SetEndLineCap(static_cast<UINT>(ELineCap::Round));
    stroke->SetLineJoin(static_cast<UINT>(ELineJoin::Round));
    stroke->SetMiterLimit(10);
    in.factory->CreatePath(&in.path);
    in.path->SetData(data);
    in.path->SetStroke(stroke);

    // Flatten a copy once with our flattening for AGG.
    CComPtr<IPointBuffer> flat;
    CreatePointBuffer(0, &flat);
    flat->AppendPath(geometry);
    const CTransformT<double> identity;
    flat->Transform(&identity);
    const std::uint8_t* types = nullptr;
    std::size_t typeCount = 0, size = 0, count = 0;
    void* points = nullptr;
    flat->GetTypes(&types, &typeCount);
    flat->GetPoints(&points, &size, &count);
    const float* v = static_cast<const float*>(points);
    std::size_t at = 0;
    for (std::size_t i = 0; i < typeCount; ++i) {
      const int kind = SegmentKindOf(types[i]);
      if (kind == SegmentMove) in.polylines.emplace_back();
      if (kind == SegmentMove || kind == SegmentLine) {
        in.polylines.back().push_back(v[at]);
        in.polylines.back().push_back(v[at + 1]);
      }
      at += kind < 0 ? 0 : kSegmentValueCounts[kind];
    }
    return in;
  }();
  return input;
}

// Generates the outline once; flattens it when asked. Answers its segment count.
std::size_t StrokeOnce(IStrokeGenerator* generator, bool flatten) {
  const Input& in = GetInput();
  const CTransformT<double> identity;
  CComPtr<IFlatStroke> outline;
  if (FAILED(generator->Generate(in.path, &identity, 0, &outline))) return 0;
  CComPtr<IDataPath> data;
  outline->GetDataPath(&data);
  CComPtr<IPointBuffer> geometry;
  data->GetGeometry(&geometry);
  if (flatten) geometry->Transform(&identity);
  return geometry->GetTypeCount();
}

void Stroke(benchmark::State& state, bool flatten) {
  CComPtr<IStrokeGenerator> generator;
  CreateStrokeGenerator(&generator);
  std::size_t segments = 0;
  for (auto _ : state) {
    segments = StrokeOnce(generator, flatten);
    benchmark::DoNotOptimize(segments);
  }
  state.counters["segments"] = static_cast<double>(segments);
}

void BM_Stroke(benchmark::State& state) { Stroke(state, false); }
void BM_StrokeFlat(benchmark::State& state) { Stroke(state, true); }

struct Vertex {
  double x, y;
  unsigned command;
};

// AGG's dash and stroke converters over the flattened path; the vertices go
// into a fresh array that grows as they come (reserved: into an array that
// already holds room for all of them, so no allocation is timed).
void Agg(benchmark::State& state, bool reserved) {
  const Input& in = GetInput();
  agg::path_storage storage;
  for (const std::vector<double>& line : in.polylines) {
    storage.move_to(line[0], line[1]);
    for (std::size_t k = 2; k + 1 < line.size(); k += 2) storage.line_to(line[k], line[k + 1]);
  }
  std::vector<Vertex> room;
  std::size_t vertices = 0;
  for (auto _ : state) {
    agg::conv_dash<agg::path_storage> dash(storage);
    dash.add_dash(kDashes[0] * kThickness, kDashes[1] * kThickness);
    dash.dash_start(0);
    agg::conv_stroke<agg::conv_dash<agg::path_storage>> stroke(dash);
    stroke.width(kThickness);
    stroke.line_join(agg::round_join);
    stroke.line_cap(agg::round_cap);
    stroke.miter_limit(10);
    std::vector<Vertex> fresh;
    std::vector<Vertex>& out = reserved ? room : fresh;
    if (reserved) {
      state.PauseTiming();
      out.clear();
      out.reserve(std::max<std::size_t>(vertices, 1 << 20));
      state.ResumeTiming();
    }
    stroke.rewind(0);
    double x = 0, y = 0;
    unsigned command;
    while (!agg::is_stop(command = stroke.vertex(&x, &y))) out.push_back({x, y, command});
    vertices = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}

void BM_Agg(benchmark::State& state) { Agg(state, false); }
void BM_AggReserved(benchmark::State& state) { Agg(state, true); }

BENCHMARK(BM_Stroke)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StrokeFlat)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Agg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AggReserved)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  GetInput();
  benchmark::Initialize(&argc, argv);
  std::map<std::string, double> seconds;
  CRatioReporter reporter("", seconds);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* reference : {"BM_Agg", "BM_AggReserved"}) {
    const auto agg = seconds.find(reference);
    for (const char* row : {"BM_Stroke", "BM_StrokeFlat"}) {
      const auto ours = seconds.find(row);
      if (ours == seconds.end() || agg == seconds.end()) continue;
      const double ratio = ours->second / agg->second;
      std::printf("%-14s %9.2f ms  %-15s %9.2f ms  ratio %.2f%s\n", row, ours->second * 1e3, reference,
                  agg->second * 1e3, ratio,
                  std::string(row) == "BM_StrokeFlat" ? (ratio <= 1.5 ? "  (target 1.5 met)" : "  (target 1.5 missed)")
                                                      : "");
    }
  }
  benchmark::Shutdown();
  return 0;
}
