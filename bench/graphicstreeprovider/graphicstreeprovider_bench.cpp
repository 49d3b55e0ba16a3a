// The optimiser at level 5 on a page with one canvas of 50,000 disjoint small
// paths, against a reference walk over the same canvas that asks each path's
// bounds (own transform, clip applied) once. main prints the time of both,
// best of several interleaved rounds, and their ratio (limit 6.00).
//
// The transparency flattening: 20,000 small disjoint opaque paths in rows
// under two nested transformed canvases, one clipped, against the walk that
// asks each leaf's bounds once (limit 8.00); and 2,000 and 20,000 such paths
// under one rectangle at opacity 0.5, whose time per path at 20,000 may be at
// most twice that at 2,000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <iterator>
#include <vector>

#include "CPointBuffer.h"
#include "IColorCache.h"
#include "IColorMatchingFactory.h"
#include "IDataBrushSolid.h"
#include "IPropertyMap.h"
#include "atl/CComBSTR.h"
#include "atl/CComVariant.h"
#include "IGraphicTreeProvider.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

using namespace Korv;

namespace {

// Must stay equal to what main expects back: both the folded tree and the bounds walk have to
// account for exactly this many paths.
constexpr int kPaths = 50000;

// Ends the process with code 2 on a failing HRESULT, so no figure is printed from work that was
// cut short. Success codes other than S_OK pass.
void Check(HRESULT hr) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "failed: 0x%08x\n", static_cast<unsigned>(hr));
    std::exit(2);
  }
}

// The canvas is kept beside the navigator so that the walk and the sub-tree copy can start from it
// without searching the tree.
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
    // Column and row come from the index: i = 251 gives column 1, row 1, so the corner (3, 3). A
    // side of 2 at a pitch of 3 leaves a gap of 1, so no two squares touch.
    const double x = (i % 250) * 3.0, y = (i / 250) * 3.0;
    CComPtr<IPointBuffer> geometry;
    Check(CreatePointBuffer(1, &geometry));
    const double move[2] = {x, y}, lines[3][2] = {{x + 2, y}, {x + 2, y + 2}, {x, y + 2}};
    Check(geometry->AddSegment(move, sizeof(move), 2, SegmentMove));
    for (const auto& line : lines) Check(geometry->AddSegment(line, sizeof(line), 2, SegmentLine));
    // The close supplies the fourth side, back to the move point, and so carries no coordinates.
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

// Results leave the callable through its captures, since only the elapsed time is returned. The
// steady clock keeps adjustments of the system time out of the figure.
template <class F>
double Seconds(F work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the number of nodes directly under the output root. A folded canvas leaves its paths
// there, 50,000 of them, while a canvas left in place would count as 1, so the caller can tell
// whether the folding took place.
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
    // Check lets S_FALSE through, so the end of the children is read from fetched and not from the
    // result code.
    Check(children->Next(1, &child, &fetched));
    if (fetched == 0) break;
    const CTransformT<double> own = child->GetTransform();
    SRect bounds;
    BOOL has = FALSE;
    Check(child->GetBounds(page.navigator, &own, TRUE, &bounds, &has));
    // Counting the paths that have bounds lets main verify that the walk did its full work, and
    // gives the benchmark a result to keep.
    bounded += has ? 1 : 0;
  }
  return bounded;
}

// One page serves all iterations, so building it is not timed. Releasing the output tree is timed,
// as Optimise drops it before returning.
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

// What the flattening needs: a bag with the colour cache and the sRGB profile,
// and colours that carry that profile.
struct SFlattenContext {
  CComPtr<IGraphicsTreeFactory> factory;
  CComPtr<IGraphicTreeProvider> provider;
  CComPtr<IColorCache> cache;
  CComPtr<ILockStream> profile;
  // The same URI goes into the bag as the default and into each colour made by Solid, so the two
  // name one profile.
  CComBSTR uri{u"StdResICCsRGB"};
  CComPtr<IPropertyMap> bag;
  CComPtr<IBitmapConverter> converter;

  SFlattenContext() {
    Check(CreateGraphicsTreeFactory(&factory));
    Check(CreateGraphicTreeProvider(&provider));
    CComPtr<IColorMatchingFactory> matching;
    Check(CreateColorMatchingFactory(&matching));
    Check(CreateColorCache(matching, &cache));
    std::ifstream file(KORV_SRGB_PROFILE, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A missing or unreadable file also ends up as an empty vector, so this one test stops the run
    // before an empty profile reaches the bag.
    if (bytes.empty()) Check(E_FAIL);
    Check(CreateLockStream(0, &profile));
    ULONG written = 0;
    Check(profile->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
    Check(CreateBitmapConverter(&converter));
    Check(CreatePropertyBag(&bag));
    // The casts choose the interface form of the variant. The variants are released when the
    // constructor ends; the context holds references of its own in its members.
    CComVariant p(static_cast<IUnknown*>(profile.p)), u(uri), c(static_cast<IUnknown*>(cache.p));
    Check(bag->SetSharedValue(u"DefaultProfile", &p));
    Check(bag->SetSharedValue(u"DefaultProfileURI", &u));
    Check(bag->SetSharedValue(u"ColorCache", &c));
  }

  // The bytes must come in the order the format names, red first, and their length of 3 is three
  // channels of one byte each.
  CComPtr<IDataBrush> Solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    CComPtr<IColorMatchedColor> color;
    Check(factory->CreateColorMatchedColor(cache, uri, profile, converter, &color));
    const std::uint8_t bytes[3] = {r, g, b};
    const SPixelFormat format{3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB, 0};
    Check(color->SetColor(bytes, 3, &format));
    Check(color->AddProfile(uri, profile));
    CComPtr<IDataBrushSolid> brush;
    Check(factory->CreateSolidBrush(&brush));
    Check(brush->SetColor(color));
    // Building the result from the raw pointer adds a reference, so the brush outlives the local
    // pointer that made it.
    return CComPtr<IDataBrush>(brush.p);
  }

  // (x, y) is the corner with the smallest coordinates, and the shape extends by size along both
  // axes. The fill is passed in so that many squares can share one brush.
  CComPtr<IGraphicPath> Square(double x, double y, double size, IDataBrush* fill) {
    CComPtr<IPointBuffer> geometry;
    Check(CreatePointBuffer(1, &geometry));
    const double move[2] = {x, y}, lines[3][2] = {{x + size, y}, {x + size, y + size}, {x, y + size}};
    Check(geometry->AddSegment(move, sizeof(move), 2, SegmentMove));
    for (const auto& line : lines) Check(geometry->AddSegment(line, sizeof(line), 2, SegmentLine));
    Check(geometry->AddSegment(nullptr, 0, 0, SegmentClose));
    CComPtr<IDataPath> data;
    Check(factory->CreateDataPath(geometry, &data));
    Check(data->SetFillRule(0));
    CComPtr<IGraphicPath> path;
    Check(factory->CreatePath(&path));
    Check(path->SetData(data));
    Check(path->SetFill(fill));
    return path;
  }
};

// Keeping the leaves in a flat list lets the reference walk reach them without iterating the tree,
// so its time is the bounds calls and little else.
struct SFlattenPage {
  CComPtr<IGraphicsTreeNavigator> navigator;
  std::vector<CComPtr<IGraphic>> leaves;
};

// count 2 x 2 squares, 3 units apart in rows of 200, under two nested
// transformed canvases (the inner one clipped); with `overlay`, a rectangle
// at opacity 0.5 over all of them.
SFlattenPage BuildFlattenPage(SFlattenContext& context, int count, bool overlay) {
  SFlattenPage page;
  CComPtr<IGraphicRoot> root;
  Check(context.factory->CreateRoot(&root));
  Check(context.factory->CreateNavigator(root, &page.navigator));
  CComPtr<IGraphicCanvas> outer, inner;
  Check(context.factory->CreateCanvas(&outer));
  Check(context.factory->CreateCanvas(&inner));
  // The two scales cancel, 0.5 * 2 = 1, and only a shift remains: (0, 0) goes to (5, 5) in the
  // outer canvas and to (12.5, 12.5) under the root. A square of side 2 keeps its size.
  const CTransformT<double> outerT(0.5, 0, 0, 0.5, 10, 10), innerT(2, 0, 0, 2, 5, 5);
  Check(outer->SetTransform(&outerT));
  Check(inner->SetTransform(&innerT));
  // Rounded up so that a partly filled last row counts: 2000 squares give 10 rows, 201 give 2.
  const int rows = (count + 199) / 200;
  CComPtr<IPointBuffer> clipGeometry;
  Check(CreatePointBuffer(1, &clipGeometry));
  // The clip encloses all the squares and cuts none. The last column ends at 199 * 3 + 2 = 599
  // against 601, and with 100 rows the last row ends at 299 against 301. A tighter clip could take
  // bounds away from leaves and upset the counts checked later.
  const double move[2] = {-1, -1}, lines[3][2] = {{601, -1}, {601, rows * 3.0 + 1}, {-1, rows * 3.0 + 1}};
  Check(clipGeometry->AddSegment(move, sizeof(move), 2, SegmentMove));
  for (const auto& line : lines) Check(clipGeometry->AddSegment(line, sizeof(line), 2, SegmentLine));
  Check(clipGeometry->AddSegment(nullptr, 0, 0, SegmentClose));
  CComPtr<IDataPath> clip;
  Check(context.factory->CreateDataPath(clipGeometry, &clip));
  Check(clip->SetFillRule(0));
  Check(inner->SetClip(clip));
  Check(page.navigator->AppendChild(root, outer));
  Check(page.navigator->AppendChild(outer, inner));
  CComPtr<IDataBrush> fill = context.Solid(200, 30, 30);
  for (int i = 0; i < count; ++i) {
    CComPtr<IGraphicPath> path = context.Square((i % 200) * 3.0, (i / 200) * 3.0, 2, fill);
    Check(page.navigator->AppendChild(inner, path));
    // The list takes its own reference to each path, so the leaves stay valid for as long as the
    // page does.
    page.leaves.emplace_back(static_cast<IGraphic*>(path.p));
  }
  if (overlay) {
    // From -1, a side of 602 reaches 601, the clip's right edge. The height takes over only above
    // 200 rows, where rows * 3 + 2 exceeds 602; with 100 rows it is 302, so the width decides.
    CComPtr<IGraphicPath> cover = context.Square(-1, -1, std::max(602.0, rows * 3.0 + 2), context.Solid(30, 30, 200));
    Check(cover->SetOpacity(0.5));
    // Appended last so that it paints over the squares; placed before them it would lie beneath.
    Check(page.navigator->AppendChild(inner, cover));
  }
  return page;
}

// Returns how many leaves have bounds, which the caller compares with the number of paths. It
// needs a page that has not been flattened.
int LeafBoundsWalk(const SFlattenPage& page) {
  int bounded = 0;
  for (const CComPtr<IGraphic>& leaf : page.leaves) {
    const CTransformT<double> own = leaf->GetTransform();
    SRect bounds;
    BOOL has = FALSE;
    Check(leaf->GetBounds(page.navigator, &own, TRUE, &bounds, &has));
    bounded += has ? 1 : 0;
  }
  return bounded;
}

// One flattening of a new page (flattening changes the page's nodes), timed
// alone; the count of output nodes in *nodes.
double TimeFlatten(SFlattenContext& context, int count, bool overlay, int* nodes) {
  SFlattenPage page = BuildFlattenPage(context, count, overlay);
  CComPtr<IGraphicsTreeNavigator> out;
  // Only the flattening call is inside the clock. Building the page comes before it, and both
  // trees are released after it has stopped.
  const double seconds =
      Seconds([&] { Check(context.provider->FlattenTransparency(page.navigator, 0, context.bag, &out)); });
  CComPtr<IGraphic> root;
  Check(out->GetRoot(&root));
  UINT n = 0;
  Check(out->GetChildCount(root, &n, EGraphicType::All));
  *nodes = static_cast<int>(n);
  return seconds;
}

// A new page is built for each iteration with the timer paused. The page and the output are
// released at the end of the loop body, with the timer running, so these times include work that
// TimeFlatten leaves out.
void BM_FlattenOpaque(benchmark::State& state) {
  SFlattenContext context;
  for (auto _ : state) {
    state.PauseTiming();
    SFlattenPage page = BuildFlattenPage(context, 20000, false);
    state.ResumeTiming();
    CComPtr<IGraphicsTreeNavigator> out;
    Check(context.provider->FlattenTransparency(page.navigator, 0, context.bag, &out));
  }
}

void BM_FlattenOverlay(benchmark::State& state) {
  SFlattenContext context;
  for (auto _ : state) {
    state.PauseTiming();
    // The path count comes from the Arg values at registration, 2000 and 20000, the same sizes
    // that ReportFlatten compares.
    SFlattenPage page = BuildFlattenPage(context, static_cast<int>(state.range(0)), true);
    state.ResumeTiming();
    CComPtr<IGraphicsTreeNavigator> out;
    Check(context.provider->FlattenTransparency(page.navigator, 0, context.bag, &out));
  }
}

// Prints the flattening figures; false when a limit is missed.
bool ReportFlatten() {
  // One context serves all rounds, so the profile is read and the factories are made once, outside
  // every timing.
  SFlattenContext context;
  // The starting values are far above any real time, so the first round replaces them.
  double opaque = 1e30, walk = 1e30, small = 1e30, large = 1e30;
  for (int round = 0; round < 5; ++round) {
    int nodes = 0;
    opaque = std::min(opaque, TimeFlatten(context, 20000, false, &nodes));
    // All 20,000 paths must sit directly under the output root, which requires both canvases to be
    // gone and no path to be lost or merged. Otherwise the time would describe different work.
    if (nodes != 20000) {
      std::fprintf(stderr, "unexpected result: %d nodes from 20000 opaque paths\n", nodes);
      std::exit(3);
    }
    // The walk gets a fresh page with both canvases still in place, since the flattened one has
    // been changed and released.
    const SFlattenPage page = BuildFlattenPage(context, 20000, false);
    int bounded = 0;
    walk = std::min(walk, Seconds([&] { bounded = LeafBoundsWalk(page); }));
    if (bounded != 20000) std::exit(3);
    // The overlay sizes run in the first three rounds only, which is the best of 3 named in the
    // printed heading.
    if (round < 3) {
      small = std::min(small, TimeFlatten(context, 2000, true, &nodes));
      large = std::min(large, TimeFlatten(context, 20000, true, &nodes));
    }
  }
  const double ratio = opaque / walk;
  // Dividing by the path count makes the sizes comparable. If 2000 paths take 10 ms and 20,000
  // take 120 ms, that is 5 us and 6 us a path, a growth of 1.20. Time proportional to the count
  // gives about 1, quadratic time about 10.
  const double perSmall = small / 2000, perLarge = large / 20000;
  const double growth = perLarge / perSmall;
  std::printf("FlattenOpaque, 20000 disjoint opaque paths under two canvases (best of 5)\n");
  std::printf("flatten %.2f ms, leaf bounds walk %.2f ms, ratio %.2f (limit 8.00): %s\n\n", opaque * 1e3, walk * 1e3,
              ratio, ratio <= 8.0 ? "met" : "MISSED");
  std::printf("FlattenOverlay, paths under one rectangle at opacity 0.5 (best of 3)\n");
  std::printf("2000 paths %.2f ms (%.2f us a path), 20000 paths %.2f ms (%.2f us a path), growth %.2f (limit 2.00): %s\n\n",
              small * 1e3, perSmall * 1e6, large * 1e3, perLarge * 1e6, growth, growth <= 2.0 ? "met" : "MISSED");
  return ratio <= 8.0 && growth <= 2.0;
}

}  // namespace

BENCHMARK(BM_FlattenOpaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlattenOverlay)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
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
  // The three measurements follow one another in every round, so a slow spell of the machine does
  // not fall on one of them alone. The same page is used throughout, so Optimise has to leave its
  // input usable; a changed count in a later round ends the run.
  for (int round = 0; round < 7; ++round) {
    int folded = 0, bounded = 0;
    // For comparison: building an output tree of the same nodes, no bounds.
    copy = std::min(copy, Seconds([&] {
                      CComPtr<IGraphicsTreeNavigator> out;
                      Check(provider->CreateSubTree(page.navigator, page.canvas, &out));
                    }));
    walk = std::min(walk, Seconds([&] { bounded = BoundsWalk(page); }));
    optimise = std::min(optimise, Seconds([&] { folded = Optimise(provider, page); }));
    // A time is worth comparing only if all paths were folded and all had bounds, so any other
    // count ends the run with code 3.
    if (folded != kPaths || bounded != kPaths) {
      std::fprintf(stderr, "unexpected result: %d paths folded, %d bounded\n", folded, bounded);
      return 3;
    }
  }
  // Each figure is its own minimum, and the two may come from different rounds. For example, 60 ms
  // against 12 ms gives 5.00, which meets the limit.
  const double ratio = optimise / walk;
  std::printf("Optimise level 5, one canvas of %d disjoint paths (best of 7)\n", kPaths);
  std::printf("optimise %.2f ms, bounds walk %.2f ms, ratio %.2f (limit 6.00): %s\n\n", optimise * 1e3, walk * 1e3,
              ratio, ratio <= 6.0 ? "met" : "MISSED");
  std::printf("for comparison: a sub-tree copy of the canvas (output tree building alone) %.2f ms, %.2f x the walk\n\n",
              copy * 1e3, copy / walk);
  // Stored before the final test so that the flattening report is printed even when the first
  // limit is missed; a call inside the && would then be skipped.
  const bool flattenMet = ReportFlatten();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The registered benchmarks do not affect this result. 0 means all limits were met and 1 that
  // one was missed, apart from 2 for a failed call and 3 for a wrong count.
  return ratio <= 6.0 && flattenMet ? 0 : 1;
}
