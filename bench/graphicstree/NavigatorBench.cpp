// Navigator cost per node as the page grows. Trees are rebuilt and walked on
// every render, so the time per node must not grow with the number of nodes.
// Each row runs at 20,000 nodes (the reference) and at 200,000 in the same run;
// main prints the time per node of both and their ratio (limit 2.00).
//
// Rows: building a page-shaped tree (canvases of 200 leaves, nodes made through
// the factory), a depth-first GetChildren/Next walk, InsertChild before random
// siblings of one wide canvas, RemoveChild of random children, and releasing
// the navigator with its nodes.
//
// Insert and remove print a floor beside them, the work the interface asks
// for whatever the navigator's structure: for remove, the reference to each
// child dropped, in the row's order; for insert, the child's reference added
// and one random read per call standing for finding the sibling (the sibling
// node itself read once). The floors grow with the nodes too, as the nodes
// leave the caches; they are shown beside the rows, not held to the limit.
//
// The rows run twice. First with the allocator as it comes, where large arrays
// are fresh memory in every round: on a virtual machine the first touch of a
// page can cost microseconds, so growth of the lookup table and the record
// array shows up as page faults. Then with the allocator told to keep freed
// memory (mallopt), the steady state of a page rendered again and again,
// which measures the navigator itself.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

using namespace Korv;

namespace {

constexpr int kLeavesPerCanvas = 200;

void Check(HRESULT hr) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "call failed: 0x%08X\n", static_cast<unsigned>(hr));
    std::exit(2);
  }
}

CComPtr<IGraphic> NewCanvas(IGraphicsTreeFactory* factory) {
  CComPtr<IGraphicCanvas> canvas;
  Check(factory->CreateCanvas(&canvas));
  return CComPtr<IGraphic>(canvas.p);
}

// A root holding canvases of 200 leaves, nodes in all.
CComPtr<IGraphicsTreeNavigator> BuildPage(IGraphicsTreeFactory* factory, int nodes) {
  CComPtr<IGraphicRoot> root;
  Check(factory->CreateRoot(&root));
  CComPtr<IGraphicsTreeNavigator> navigator;
  Check(factory->CreateNavigator(root, &navigator));
  int made = 1;
  while (made < nodes) {
    CComPtr<IGraphic> canvas = NewCanvas(factory);
    Check(navigator->AppendChild(root, canvas));
    ++made;
    for (int i = 0; i < kLeavesPerCanvas && made < nodes; ++i, ++made) {
      Check(navigator->AppendChild(canvas, NewCanvas(factory)));
    }
  }
  return navigator;
}

// Visits every node below node, depth first; returns how many.
int Walk(IGraphicsTreeNavigator* navigator, IGraphic* node) {
  CComPtr<IGraphicIterator> children;
  Check(navigator->GetChildren(node, &children, EGraphicType::All));
  int visited = 0;
  for (;;) {
    IGraphic* child = nullptr;
    ULONG fetched = 0;
    children->Next(1, &child, &fetched);
    if (fetched == 0) break;
    visited += 1 + Walk(navigator, child);
    child->Release();
  }
  return visited;
}

// One wide canvas under a root, and the nodes to place in it.
struct SWide {
  CComPtr<IGraphicsTreeNavigator> navigator;
  CComPtr<IGraphic> canvas;
  std::vector<CComPtr<IGraphic>> nodes;
};

SWide MakeWide(IGraphicsTreeFactory* factory, int nodes) {
  SWide wide;
  CComPtr<IGraphicRoot> root;
  Check(factory->CreateRoot(&root));
  Check(factory->CreateNavigator(root, &wide.navigator));
  wide.canvas = NewCanvas(factory);
  Check(wide.navigator->AppendChild(root, wide.canvas));
  wide.nodes.reserve(nodes);
  for (int i = 0; i < nodes; ++i) wide.nodes.push_back(NewCanvas(factory));
  return wide;
}

// Each row: prepares outside the clock, then times the work on `nodes` nodes.
using Row = std::function<double(IGraphicsTreeFactory*, int)>;

template <class F>
double Seconds(F work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BuildRow(IGraphicsTreeFactory* factory, int nodes) {
  CComPtr<IGraphicsTreeNavigator> navigator;
  const double seconds = Seconds([&] { navigator = BuildPage(factory, nodes); });
  return seconds;
}

double WalkRow(IGraphicsTreeFactory* factory, int nodes) {
  CComPtr<IGraphicsTreeNavigator> navigator = BuildPage(factory, nodes);
  CComPtr<IGraphic> root;
  Check(navigator->GetRoot(&root));
  int visited = 0;
  const double seconds = Seconds([&] { visited = Walk(navigator, root); });
  if (visited != nodes - 1) std::exit(3);
  return seconds;
}

double InsertRow(IGraphicsTreeFactory* factory, int nodes) {
  SWide wide = MakeWide(factory, nodes);
  std::mt19937 random(7);
  const double seconds = Seconds([&] {
    Check(wide.navigator->AppendChild(wide.canvas, wide.nodes[0]));
    for (int i = 1; i < nodes; ++i) {
      IGraphic* sibling = wide.nodes[random() % i];
      Check(wide.navigator->InsertChild(wide.canvas, sibling, wide.nodes[i]));
    }
  });
  return seconds;
}

double RemoveRow(IGraphicsTreeFactory* factory, int nodes) {
  SWide wide = MakeWide(factory, nodes);
  for (IGraphic* node : wide.nodes) Check(wide.navigator->AppendChild(wide.canvas, node));
  std::vector<IGraphic*> order;
  for (IGraphic* node : wide.nodes) order.push_back(node);
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  const double seconds = Seconds([&] {
    for (IGraphic* node : order) Check(wide.navigator->RemoveChild(wide.canvas, node));
  });
  return seconds;
}

// The floor of the insert row: per call, the random sibling read once (its
// type asked) and the new child's reference added.
double InsertFloor(IGraphicsTreeFactory* factory, int nodes) {
  SWide wide = MakeWide(factory, nodes);
  std::mt19937 random(7);
  int canvases = 0;
  const double seconds = Seconds([&] {
    wide.nodes[0]->AddRef();
    for (int i = 1; i < nodes; ++i) {
      IGraphic* sibling = wide.nodes[random() % i];
      if (sibling->GetType() == EGraphicType::Canvas) ++canvases;
      wide.nodes[i]->AddRef();
    }
  });
  for (IGraphic* node : wide.nodes) node->Release();
  if (canvases != nodes - 1) std::exit(3);
  return seconds;
}

// The floor of the remove row: the reference to each child dropped, in the
// row's order.
double RemoveFloor(IGraphicsTreeFactory* factory, int nodes) {
  SWide wide = MakeWide(factory, nodes);
  std::vector<IGraphic*> order;
  for (IGraphic* node : wide.nodes) order.push_back(node);
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  for (IGraphic* node : order) node->AddRef();
  return Seconds([&] {
    for (IGraphic* node : order) node->Release();
  });
}

double ReleaseRow(IGraphicsTreeFactory* factory, int nodes) {
  CComPtr<IGraphicsTreeNavigator> navigator = BuildPage(factory, nodes);
  return Seconds([&] { navigator.Release(); });
}

struct SRowEntry {
  const char* name;
  Row run;
  Row floor;  // empty for a row without one
};

const SRowEntry kRows[] = {
    {"build", BuildRow, {}},
    {"walk", WalkRow, {}},
    {"insert", InsertRow, InsertFloor},
    {"remove", RemoveRow, RemoveFloor},
    {"release", ReleaseRow, {}},
};

constexpr int kSmall = 20000;
constexpr int kLarge = 200000;

void BM_Row(benchmark::State& state, const SRowEntry* row) {
  CComPtr<IGraphicsTreeFactory> factory;
  Check(CreateGraphicsTreeFactory(&factory));
  const int nodes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double seconds = row->run(factory, nodes);
    state.SetIterationTime(seconds);
  }
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(nodes) * state.iterations(), benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
}

}  // namespace

// Prints the per-node times of every row and their ratio; true when every
// ratio is within the limit.
bool RunRows(IGraphicsTreeFactory* factory, const char* title) {
  bool within = true;
  std::printf("%s\n%-8s %14s %14s %8s %12s %12s %8s\n", title, "row", "ns/node 20k", "ns/node 200k", "ratio",
              "floor 20k", "floor 200k", "ratio");
  for (const SRowEntry& row : kRows) {
    double small = 1e30, large = 1e30;
    // Best of five, the two sizes interleaved.
    for (int round = 0; round < 5; ++round) {
      small = std::min(small, row.run(factory, kSmall) / kSmall);
      large = std::min(large, row.run(factory, kLarge) / kLarge);
    }
    const double ratio = large / small;
    within = within && ratio <= 2.0;
    std::printf("%-8s %14.1f %14.1f %8.2f", row.name, small * 1e9, large * 1e9, ratio);
    if (row.floor) {
      // The floor the same way, after the row, so that the row's runs follow
      // one another as they would without it.
      double floorSmall = 1e30, floorLarge = 1e30;
      for (int round = 0; round < 5; ++round) {
        floorSmall = std::min(floorSmall, row.floor(factory, kSmall) / kSmall);
        floorLarge = std::min(floorLarge, row.floor(factory, kLarge) / kLarge);
      }
      std::printf(" %12.1f %12.1f %8.2f", floorSmall * 1e9, floorLarge * 1e9, floorLarge / floorSmall);
    }
    std::printf("\n");
  }
  std::printf("limit: ratio 200k/20k per node at most 2.00 for every row: %s\n\n", within ? "met" : "MISSED");
  return within;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CComPtr<IGraphicsTreeFactory> factory;
  Check(CreateGraphicsTreeFactory(&factory));

  const bool cold = RunRows(factory, "allocator as it comes (fresh pages in every round)");
  // Keep freed memory in the process: no mapping per large array, no trimming.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  RunRows(factory, "warm-up");
  const bool warm = RunRows(factory, "allocator keeping freed memory (steady state)");

  for (const SRowEntry& row : kRows) {
    benchmark::RegisterBenchmark((std::string("Navigator/") + row.name).c_str(), BM_Row, &row)
        ->Arg(kSmall)
        ->Arg(kLarge)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return cold && warm ? 0 : 1;
}
