// The optimiser at level 5 on a page with one canvas of 50,000 disjoint small
// paths, against a reference walk over the same canvas that asks each path's
// bounds (own transform, clip applied) once. main prints the time of both,
// best of several interleaved rounds, and their ratio (limit 6.00).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "CPointBuffer.h"
#include "IGraphicTreeProvider.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

using namespace Korv;

namespace {

constexpr int kPaths = 50000;

void Check(HRESULT hr) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "failed: 0x%08x\n", static_cast<unsigned>(hr));
    std::exit(2);
  }
}

struct SPage {
  CComPtr<IGraphicsTreeNavigator> navigator;
  CComPtr<IGraphicCanvas> canvas;
};

// A 250 x 200 grid of 2 x 2 squares, 3 units apart, under a canvas of opacity
// 0.5 (so that only the disjointness rule can fold it).
SPage BuildPage(IGraphicsTreeFactory* factory) {
  SPage page;
  CComPtr<IGraphicRoot> root;
  Check(factory->CreateRoot(&root));
  Check(factory->CreateNavigator(root, &page.navigator));
  Check(factory->CreateCanvas(&page.canvas));
  Check(page.canvas->SetOpacity(0.5));
  Check(page.navigator->AppendChild(root, page.canvas));
  for (int i = 0; i < kPaths; ++i) {
    const double x = (i % 250) * 3.0, y = (i / 250) * 3.0;
    CComPtr<IPointBuffer> geometry;
    Check(CreatePointBuffer(1, &geometry));
    const double move[2] = {x, y}, lines[3][2] = {{x + 2, y}, {x + 2, y + 2}, {x, y + 2}};
    Check(geometry->AddSegment(move, sizeof(move), 2, SegmentMove));
    for (const auto& line : lines) Check(geometry->AddSegment(line, sizeof(line), 2, SegmentLine));
    Check(geometry->AddSegment(nullptr, 0, 0, SegmentClose));
    CComPtr<IDataPath> data;
    Check(factory->CreateDataPath(geometry, &data));
    CComPtr<IGraphicPath> path;
    Check(factory->CreatePath(&path));
    Check(path->SetData(data));
    Check(page.navigator->AppendChild(page.canvas, path));
  }
  return page;
}

template <class F>
double Seconds(F work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Optimise(IGraphicTreeProvider* provider, const SPage& page) {
  CComPtr<IGraphicsTreeNavigator> out;
  Check(provider->Optimise(page.navigator, 5, 0, &out));
  CComPtr<IGraphic> root;
  Check(out->GetRoot(&root));
  UINT count = 0;
  Check(out->GetChildCount(root, &count, EGraphicType::All));
  return static_cast<int>(count);
}

int BoundsWalk(const SPage& page) {
  CComPtr<IGraphicIterator> children;
  Check(page.navigator->GetChildren(page.canvas, &children, EGraphicType::All));
  int bounded = 0;
  for (;;) {
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    Check(children->Next(1, &child, &fetched));
    if (fetched == 0) break;
    const CTransformT<double> own = child->GetTransform();
    SRect bounds;
    BOOL has = FALSE;
    Check(child->GetBounds(page.navigator, &own, TRUE, &bounds, &has));
    bounded += has ? 1 : 0;
  }
  return bounded;
}

void BM_Optimise(benchmark::State& state) {
  CComPtr<IGraphicsTreeFactory> factory;
  Check(CreateGraphicsTreeFactory(&factory));
  CComPtr<IGraphicTreeProvider> provider;
  Check(CreateGraphicTreeProvider(&provider));
  const SPage page = BuildPage(factory);
  for (auto _ : state) benchmark::DoNotOptimize(Optimise(provider, page));
}

void BM_BoundsWalk(benchmark::State& state) {
  CComPtr<IGraphicsTreeFactory> factory;
  Check(CreateGraphicsTreeFactory(&factory));
  const SPage page = BuildPage(factory);
  for (auto _ : state) benchmark::DoNotOptimize(BoundsWalk(page));
}

}  // namespace

BENCHMARK(BM_Optimise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundsWalk)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CComPtr<IGraphicsTreeFactory> factory;
  Check(CreateGraphicsTreeFactory(&factory));
  CComPtr<IGraphicTreeProvider> provider;
  Check(CreateGraphicTreeProvider(&provider));
  const SPage page = BuildPage(factory);
  double optimise = 1e30, walk = 1e30, copy = 1e30;
  CComPtr<IGraphic> root;
  Check(page.navigator->GetRoot(&root));
  for (int round = 0; round < 7; ++round) {
    int folded = 0, bounded = 0;
    // For comparison: building an output tree of the same nodes, no bounds.
    copy = std::min(copy, Seconds([&] {
                      CComPtr<IGraphicsTreeNavigator> out;
                      Check(provider->CreateSubTree(page.navigator, page.canvas, &out));
                    }));
    walk = std::min(walk, Seconds([&] { bounded = BoundsWalk(page); }));
    optimise = std::min(optimise, Seconds([&] { folded = Optimise(provider, page); }));
    if (folded != kPaths || bounded != kPaths) {
      std::fprintf(stderr, "unexpected result: %d paths folded, %d bounded\n", folded, bounded);
      return 3;
    }
  }
  const double ratio = optimise / walk;
  std::printf("Optimise level 5, one canvas of %d disjoint paths (best of 7)\n", kPaths);
  std::printf("optimise %.2f ms, bounds walk %.2f ms, ratio %.2f (limit 6.00): %s\n\n", optimise * 1e3, walk * 1e3,
              ratio, ratio <= 6.0 ? "met" : "MISSED");
  std::printf("for comparison: a sub-tree copy of the canvas (output tree building alone) %.2f ms, %.2f x the walk\n\n",
              copy * 1e3, copy / walk);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return ratio <= 6.0 ? 0 : 1;
}
