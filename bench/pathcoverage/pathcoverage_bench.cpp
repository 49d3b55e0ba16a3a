// Coverage regions of 1,000 overlapping stars against Clipper's union of the
// same integers.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CPointBuffer.h"
#include "CSubdivisionT.h"
#include "IPathCAG.h"
#include "CRatioReporter.h"

using namespace Korv;

namespace {

// Times finding the labelled coverage regions of many overlapping star polygons and compares that
// with a non-zero union in Clipper. Stars() generates the input once; MakeBuffers turns it into
// point buffers for the IPathCAG cases, while ClipperUnion uses the integers directly. Before any
// timing, main calls PrintCounts, which runs the sweep by hand to show the size of the problem.
// The reporter is then handed g_times, and main reads the two times for the final ratio from it.
// KORV_STARS overrides the star count.
const int kStars = std::getenv("KORV_STARS") ? std::atoi(std::getenv("KORV_STARS")) : 1000;
constexpr int kVertices = 50;
const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// Counter-clockwise stars of 50 jittered vertices, radii 20 to 60, centres
// uniform in 1000 x 1000, on the 16.16 grid (as grid integers).
const std::vector<std::vector<ClipperLib::IntPoint>>& Stars() {
  // Built on the first call and then shared. The seed is fixed, so the order of the draws (centre,
  // then angle and radius per vertex) decides the input.
  static const std::vector<std::vector<ClipperLib::IntPoint>> stars = [] {
    std::mt19937 rng(35);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::vector<ClipperLib::IntPoint>> out;
    for (int s = 0; s < kStars; ++s) {
      const double cx = unit(rng) * 1000, cy = unit(rng) * 1000;
      std::vector<ClipperLib::IntPoint> star;
      for (int i = 0; i < kVertices; ++i) {
        // The jitter stays below half a step of 7.2 degrees, so angles strictly increase (vertex 0
        // below 3.6 degrees, vertex 1 from 7.2) and a star does not cross itself.
        const double angle = 6.283185307179586 * (i + 0.5 * unit(rng)) / kVertices;
        const double r = 20 + 40 * unit(rng);
        star.emplace_back(std::llround((cx + r * std::cos(angle)) * 65536), std::llround((cy + r * std::sin(angle)) * 65536));
      }
      out.push_back(star);
    }
    return out;
  }();
  return stars;
}

// Double point buffers holding exactly the grid values.
std::vector<IPointBuffer*> MakeBuffers() {
  // The caller owns the returned buffers and must release each one.
  std::vector<IPointBuffer*> out;
  for (const auto& star : Stars()) {
    IPointBuffer* b = nullptr;
    CreatePointBuffer(1, &b);
    for (std::size_t i = 0; i < star.size(); ++i) {
      // Dividing by a power of two is exact here: 98304 becomes 1.5 with no rounding.
      const double v[2] = {star[i].X / 65536.0, star[i].Y / 65536.0};
      b->AddSegment(v, sizeof(v), 2, i == 0 ? SegmentMove : SegmentLine);
    }
    b->AddSegment(nullptr, 0, 0, SegmentClose);
    out.push_back(b);
  }
  return out;
}

void Compute(IPathCAG* cag, const std::vector<IPointBuffer*>& buffers) {
  cag->Reset();
  for (IPointBuffer* b : buffers) cag->AddPath(kIdentity, b, 1);
  // Aborting keeps a failed run from being timed as a fast one.
  if (FAILED(cag->Compute())) std::abort();
}

std::size_t ReadAllRegions(IPathCAG* cag) {
  IEnumUnknown* regions = nullptr;
  if (FAILED(cag->GetRegions(&regions))) std::abort();
  std::size_t count = 0;
  IUnknown* item = nullptr;
  ULONG fetched = 0;
  // One item is asked for at a time; anything but S_OK with one item ends the loop.
  while (regions->Next(1, &item, &fetched) == S_OK && fetched == 1) {
    IPathCAGRegion* region = nullptr;
    item->QueryInterface(IID_IPathCAGRegion, reinterpret_cast<void**>(&region));
    // The region holds its own reference from QueryInterface, so the enumerator's can go at once.
    item->Release();
    IPointBuffer* path = nullptr;
    region->GetPath(&path);
    const std::size_t* labels = nullptr;
    std::size_t labelCount = 0;
    region->GetLabels(&labels, &labelCount);
    benchmark::DoNotOptimize(labels);
    path->Release();
    region->Release();
    ++count;
  }
  regions->Release();
  return count;
}

void PathCAGCompute(benchmark::State& state) {
  const std::vector<IPointBuffer*> buffers = MakeBuffers();
  IPathCAG* cag = nullptr;
  CreatePathCAG(&cag);
  for (auto _ : state) Compute(cag, buffers);
  cag->Release();
  for (IPointBuffer* b : buffers) b->Release();
}

void PathCAGRegions(benchmark::State& state) {
  const std::vector<IPointBuffer*> buffers = MakeBuffers();
  IPathCAG* cag = nullptr;
  CreatePathCAG(&cag);
  std::size_t regions = 0;
  for (auto _ : state) {
    Compute(cag, buffers);
    regions = ReadAllRegions(cag);
  }
  state.counters["regions"] = static_cast<double>(regions);
  cag->Release();
  for (IPointBuffer* b : buffers) b->Release();
}

void ClipperUnion(benchmark::State& state) {
  // Copied outside the loop; adding the paths is timed, as it is in Compute.
  ClipperLib::Paths paths(Stars().begin(), Stars().end());
  std::size_t outline = 0;
  for (auto _ : state) {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::Paths solution;
    clipper.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    outline = solution.size();
  }
  // Counts contours, holes included, so it is not comparable with the "regions" counter.
  state.counters["outlines"] = static_cast<double>(outline);
}

std::map<std::string, double> g_times;

// The size of the arrangement: input edges, edges after the sweep (each
// crossing adds two) and regions.
void PrintCounts() {
  const std::vector<IPointBuffer*> buffers = MakeBuffers();
  CSubdivisionT s;
  std::size_t inputEdges = 0;
  for (IPointBuffer* b : buffers) {
    void* points = nullptr;
    std::size_t size = 0, count = 0, typeCount = 0;
    const std::uint8_t* types = nullptr;
    b->GetPoints(&points, &size, &count);
    b->GetTypes(&types, &typeCount);
    s.InsertPath<double, double>(kIdentity, CPathT<double>(static_cast<double*>(points), count, types, typeCount), 1);
    // count is in values, two per vertex: a star has 100 values and 50 edges, the closing one
    // included.
    inputEdges += count / 2;
  }
  std::size_t before = 0;
  for (const SEdge* e : s.edges) before += e->IsDead() ? 0 : 1;
  s.computeOutsideFlags = false;
  s.SweepIntersections();
  std::size_t after = 0;
  for (const SEdge* e : s.edges) after += e->IsDead() ? 0 : 1;
  s.BuildFaceGroups();
  // Going from 100 live edges to 140 would print about 20 crossings.
  std::printf("Input edges %zu, edges after the sweep %zu (about %zu crossings), regions %zu, faces %zu\n", inputEdges,
              after, (after - before) / 2, s.faceGroups.size(), s.faces.size());
  for (IPointBuffer* b : buffers) b->Release();
}

}  // namespace

BENCHMARK(PathCAGCompute)->Name("PathCAG/Compute")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(PathCAGRegions)->Name("PathCAG/Regions")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ClipperUnion)->Name("Clipper/Union")->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PrintCounts();
  CRatioReporter reporter("", g_times);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A case left out by a filter reads as 0 here, which suppresses the ratio. The names must match
  // those registered above.
  const double ours = g_times["PathCAG/Regions"], clipper = g_times["Clipper/Union"];
  if (ours > 0 && clipper > 0)
    std::printf("\nPathCAG/Regions / Clipper/Union time ratio: %.2f (target: 3 or less)\n", ours / clipper);
  return 0;
}
